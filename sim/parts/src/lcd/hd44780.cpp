/*
 * Models an HD44780 character display controller driven through its upper four data lines. Pin
 * states come in with their times; a falling E latches a nibble, two nibbles make a byte once the
 * controller is in 4-bit mode, and the byte runs as an instruction, a character or a read.
 * Instructions and characters set the time until which the controller is busy, and a new transfer
 * latched before then is refused and counted, unless it reads the busy flag. Frames are worked out
 * on request from the display memory, the address counter and the shift, and change nothing.
 */
#include "pigsim/hd44780.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

constexpr int kShiftPeriod = 80;  // a multiple of both line lengths (80 and 40)

// C++ gives -1 % 80 as -1, so the period is added to bring it to 79.
int wrap(int value, int period) { return ((value % period) + period) % period; }

}  // namespace

void Hd44780::power_on(uint64_t time_us) {
  e_ = false;
  last_time_ = time_us;
  busy_until_ = time_us + kPowerOnUs;
  in_wake_up_ = false;
  wake_up_step_ = 0;
  eight_bit_ = true;
  have_high_ = false;
  high_ = 0;
  high_rs_ = high_rw_ = false;
  two_lines_ = false;
  display_on_ = cursor_on_ = blink_on_ = false;
  increment_ = true;
  shift_on_entry_ = false;
  cgram_selected_ = false;
  address_ = 0;
  shift_ = 0;
  ddram_.fill(0x20);
  cgram_.fill(0);
  dropped_ = 0;
  wake_up_repeats_ = 0;
}

void Hd44780::set_pins(uint64_t time_us, bool rs, bool rw, bool e, uint8_t data) {
  // A time earlier than the last one is raised to it, so pin changes do not run backwards against
  // the busy time.
  const uint64_t time = std::max(time_us, last_time_);
  last_time_ = time;
  const bool falling = e_ && !e;
  e_ = e;
  if (falling) on_latch(time, rs, rw, data & 0x0F);
}

void Hd44780::on_latch(uint64_t time_us, bool rs, bool rw, uint8_t nibble) {
  // A second half is not checked against the busy time, as its first half already was. 4 then 1
  // gives 0x41, with RS and RW from the first.
  if (!eight_bit_ && have_high_) {
    have_high_ = false;
    execute(time_us, high_rs_, high_rw_, uint8_t(high_ << 4 | nibble));
    return;
  }
  // The start of an instruction, a character or a read. Only the busy flag
  // may be read while the controller is busy.
  const bool busy_flag_read = rw && !rs;
  // A refused nibble leaves have_high_ clear, so a byte refused in both halves in 4-bit mode
  // counts as two drops. The 0x3 nibbles repeated during a wake-up wait are counted apart.
  if (busy(time_us) && !busy_flag_read) {
    const bool function_set_8bit = eight_bit_ && !rs && !rw && nibble == 0x3;
    if (in_wake_up_ && function_set_8bit) {
      ++wake_up_repeats_;
    } else {
      ++dropped_;
    }
    return;
  }
  if (eight_bit_) {
    // The lower data lines count as 0 here: a nibble of 0x2 runs as 0x20, which selects 4-bit mode
    // and one line until a full 0x28 follows.
    execute(time_us, rs, rw, uint8_t(nibble << 4));
    return;
  }
  have_high_ = true;
  high_ = nibble;
  high_rs_ = rs;
  high_rw_ = rw;
}

void Hd44780::execute(uint64_t time_us, bool rs, bool rw, uint8_t value) {
  if (rw) {
    // Reading a character moves the address counter as writing one does.
    if (rs) step_address(increment_);
    return;
  }
  // Cleared before instruction runs, because an 8-bit function set may raise it again.
  in_wake_up_ = false;
  uint64_t duration = kInstructionUs;
  if (rs) {
    wake_up_step_ = 0;
    write_data(value);
  } else {
    duration = instruction(value);
  }
  busy_until_ = time_us + duration;
}

uint64_t Hd44780::instruction(uint8_t code) {
  const bool function_set = (code & 0xE0) == 0x20;
  if (function_set && (code & 0x10)) {
    eight_bit_ = true;
    have_high_ = false;
    two_lines_ = code & 0x08;
    // The first 0x30 in a row gives step 1 and the second step 2, each with its own wait; from the
    // third on the ordinary time applies. Another instruction or a character starts the count
    // again.
    wake_up_step_ = std::min(wake_up_step_ + 1, 3);
    in_wake_up_ = wake_up_step_ <= 2;
    if (wake_up_step_ == 1) return kFirstWakeUpUs;
    if (wake_up_step_ == 2) return kSecondWakeUpUs;
    return kInstructionUs;
  }
  wake_up_step_ = 0;
  // The highest set bit picks the instruction, so the tests run from the top down: 0xC0 sets the
  // display address to 0x40.
  if (code & 0x80) {
    cgram_selected_ = false;
    address_ = code & 0x7F;
  } else if (code & 0x40) {
    cgram_selected_ = true;
    address_ = code & 0x3F;
  } else if (function_set) {
    eight_bit_ = false;
    have_high_ = false;
    two_lines_ = code & 0x08;
  } else if (code & 0x10) {
    const bool right = code & 0x04;
    if (code & 0x08) {
      // From shift 0, the code 0x18 shifts left and adds 1, so column 0 then shows the character
      // at address 1.
      shift_ = wrap(shift_ + (right ? -1 : 1), kShiftPeriod);
    } else {
      step_address(right);
    }
  } else if (code & 0x08) {
    display_on_ = code & 0x04;
    cursor_on_ = code & 0x02;
    blink_on_ = code & 0x01;
  } else if (code & 0x04) {
    increment_ = code & 0x02;
    shift_on_entry_ = code & 0x01;
  } else if (code & 0x02) {
    cgram_selected_ = false;
    address_ = 0;
    shift_ = 0;
    return kClearOrHomeUs;
  } else if (code & 0x01) {
    ddram_.fill(0x20);
    cgram_selected_ = false;
    address_ = 0;
    shift_ = 0;
    increment_ = true;
    return kClearOrHomeUs;
  }
  return kInstructionUs;
}

void Hd44780::write_data(uint8_t value) {
  if (cgram_selected_) {
    cgram_[address_ & 0x3F] = value;
    step_address(increment_);
    return;
  }
  const int index = ddram_index(address_);
  if (index >= 0) ddram_[size_t(index)] = value;
  step_address(increment_);
  if (shift_on_entry_) shift_ = wrap(shift_ + (increment_ ? 1 : -1), kShiftPeriod);
}

void Hd44780::step_address(bool up) {
  if (cgram_selected_) {
    address_ = uint8_t((address_ + (up ? 1 : 63)) & 0x3F);
  } else if (two_lines_) {
    if (up) {
      address_ = address_ == 0x27 ? 0x40 : address_ == 0x67 ? 0x00 : uint8_t((address_ + 1) & 0x7F);
    } else {
      address_ = address_ == 0x40 ? 0x27 : address_ == 0x00 ? 0x67 : uint8_t((address_ - 1) & 0x7F);
    }
  } else {
    if (up) {
      address_ = address_ >= 0x4F ? 0x00 : uint8_t(address_ + 1);
    } else {
      address_ = address_ == 0x00 ? 0x4F : uint8_t(address_ - 1);
    }
  }
}

int Hd44780::ddram_index(uint8_t address) const {
  if (!two_lines_) return address <= 0x4F ? address : -1;
  // Addresses 0x40 to 0x67 map to 40 to 79; the gap between the lines gives -1, so characters
  // written there are lost and ddram returns a space.
  if (address <= 0x27) return address;
  if (address >= 0x40 && address <= 0x67) return 40 + (address - 0x40);
  return -1;
}

uint8_t Hd44780::ddram(uint8_t address) const {
  const int index = ddram_index(address);
  return index >= 0 ? ddram_[size_t(index)] : 0x20;
}

int Hd44780::visible_address(unsigned row, unsigned col, unsigned columns) const {
  // Rows alternate between the controller's two lines; rows 2 and 3 of a
  // four-row panel continue rows 0 and 1 (a 20x4 panel's row 2 starts at 0x14).
  const bool second_line = row % 2 == 1;
  const int along = int((row / 2) * columns + col) + shift_;
  if (two_lines_) {
    const int position = wrap(along, 40);
    return second_line ? 0x40 + position : position;
  }
  if (second_line) return -1;  // in one-line mode the second line is not driven
  return wrap(along, 80);
}

LcdFrame Hd44780::frame(unsigned columns, unsigned rows) const {
  LcdFrame frame;
  frame.columns = columns;
  frame.rows = rows;
  frame.codes.assign(size_t(columns) * rows, 0x20);
  frame.display_on = display_on_;
  frame.cursor_underline = display_on_ && cursor_on_;
  frame.cursor_blink = display_on_ && blink_on_;
  std::copy(cgram_.begin(), cgram_.end(), frame.cgram.begin());
  if (!display_on_) return frame;
  for (unsigned row = 0; row < rows; ++row) {
    for (unsigned col = 0; col < columns; ++col) {
      const int address = visible_address(row, col, columns);
      if (address < 0) continue;
      frame.codes[size_t(row) * columns + col] = ddram(uint8_t(address));
      // The first cell that shows the address gets the cursor; it has no place while the address
      // is in character memory or out of view.
      if (!cgram_selected_ && address == address_ && frame.cursor_row < 0) {
        frame.cursor_row = int(row);
        frame.cursor_col = int(col);
      }
    }
  }
  return frame;
}

}  // namespace pigd::sim
