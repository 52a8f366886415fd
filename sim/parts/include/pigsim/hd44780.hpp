// A character display controller of the HD44780 type, watching its pins RS,
// R/W, E and D4-D7 (D0-D3 are not connected, so they read 0).
//
// It latches on E's falling edge. After power-on it is in 8-bit mode, where
// each latch is a whole instruction or character with the low data lines at
// 0; a function set with DL=0 switches it to 4-bit mode, where latches pair
// up, high nibble first. It keeps the display memory (80 bytes, laid out for
// one line as 0x00-0x4F, for two lines as 0x00-0x27 and 0x40-0x67), the
// character-generator memory, the address counter, the entry mode, the
// display shift and the display, cursor and blink switches.
//
// Execution times are real: 40 ms after power-on, 1.52 ms for clear display
// and return home, 37 us for every other instruction and each character.
// Whatever arrives while an instruction is executing is ignored and counted
// as dropped; in 4-bit mode an ignored high nibble leaves the next nibble to
// be taken as a high one, as on the real part.
//
// The wake-up sequence, with the times a controller in an unknown state
// needs: the first function set with DL=1 carried out after anything else
// (power-on, any other instruction or character) starts a wake-up and is
// followed by 4.1 ms of wake-up time, the next one carried out by 100 us, any
// further one by the usual 37 us. A function set with DL=1 that arrives inside the wake-up
// time is taken as a repeat of the one being carried out: a real controller
// ends up in the same defined 8-bit state on any function set with DL=1,
// whether or not it took that one, so nothing is lost and it is counted as a
// wake-up repeat, not as a drop, and it does not advance the sequence.
// Anything else inside the wake-up time is dropped. So the two nibbles 3 that
// one 4-byte write carries (180 us apart on a 100 kHz bus, at the same
// instant without bus timing) are one wake-up step, and the pause after that
// write decides whether the next step is taken.
//
// Not thread-safe; its owner serialises calls. Times are board microseconds
// and must not go backwards (an earlier time is taken as the latest seen).
#pragma once

#include <array>
#include <cstdint>

#include "pigsim/lcd_frame.hpp"

namespace pigd::sim {

class Hd44780 {
 public:
  static constexpr uint64_t kInstructionUs = 37;
  static constexpr uint64_t kClearOrHomeUs = 1520;
  static constexpr uint64_t kPowerOnUs = 40000;
  static constexpr uint64_t kFirstWakeUpUs = 4100;
  static constexpr uint64_t kSecondWakeUpUs = 100;
  static constexpr unsigned kDdramSize = 80;

  explicit Hd44780(uint64_t power_on_us = 0) { power_on(power_on_us); }

  // Power comes on at `time_us`: display memory blank, display off, 8-bit
  // mode, one line, entry mode increment, busy for the power-on time.
  void power_on(uint64_t time_us);
  // The levels of the pins at `time_us`; `data` holds D4-D7 in bits 0-3.
  void set_pins(uint64_t time_us, bool rs, bool rw, bool e, uint8_t data);

  bool busy(uint64_t time_us) const { return time_us < busy_until_; }
  bool four_bit() const { return !eight_bit_; }
  bool two_lines() const { return two_lines_; }
  bool display_on() const { return display_on_; }
  bool cursor_on() const { return cursor_on_; }
  uint8_t address_counter() const { return address_; }

  // Transfers ignored because the controller was busy: each instruction or
  // character in 8-bit mode, each nibble in 4-bit mode.
  uint64_t dropped() const { return dropped_; }
  // Function sets with DL=1 that arrived inside the wake-up time.
  uint64_t wake_up_repeats() const { return wake_up_repeats_; }

  // What a panel of `columns` x `rows` characters shows (backlight left off).
  LcdFrame frame(unsigned columns, unsigned rows) const;

 private:
  void on_latch(uint64_t time_us, bool rs, bool rw, uint8_t nibble);
  void execute(uint64_t time_us, bool rs, bool rw, uint8_t value);
  uint64_t instruction(uint8_t code);  // returns its execution time
  void write_data(uint8_t value);
  void step_address(bool up);
  int ddram_index(uint8_t address) const;  // -1 where the layout has no cell
  // The character at a display-data address; 0x20 where the layout has none.
  uint8_t ddram(uint8_t address) const;
  int visible_address(unsigned row, unsigned col, unsigned columns) const;  // -1 for a dark row

  bool e_ = false;
  uint64_t last_time_ = 0;
  uint64_t busy_until_ = 0;
  bool in_wake_up_ = false;  // the current busy time is wake-up time
  int wake_up_step_ = 0;     // function sets with DL=1 in the current wake-up

  bool eight_bit_ = true;
  bool have_high_ = false;  // 4-bit mode: the high nibble is latched, the low one is next
  uint8_t high_ = 0;
  bool high_rs_ = false;
  bool high_rw_ = false;

  bool two_lines_ = false;
  bool display_on_ = false;
  bool cursor_on_ = false;
  bool blink_on_ = false;
  bool increment_ = true;
  bool shift_on_entry_ = false;
  bool cgram_selected_ = false;
  uint8_t address_ = 0;
  int shift_ = 0;
  std::array<uint8_t, kDdramSize> ddram_{};
  std::array<uint8_t, 64> cgram_{};

  uint64_t dropped_ = 0;
  uint64_t wake_up_repeats_ = 0;
};

}  // namespace pigd::sim
