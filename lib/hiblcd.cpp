#include "hiblcd.h"

#include <algorithm>

#include "libhibrix.h"

namespace {

// Instructions of the controller that the library sends or paces.
constexpr unsigned char kClearDisplay = 0x01;
constexpr unsigned char kWakeUp = 0x33;        // nibbles 3, 3: two 8-bit function sets
constexpr unsigned char kFourBitSwitch = 0x32;  // nibble 3, then 2: into 4-bit mode
constexpr unsigned char kEntryIncrement = 0x06;
constexpr unsigned char kDisplayOn = 0x0C;
constexpr unsigned char kFunctionSet4Bit2Lines = 0x28;

// Execution times of the controller, each with some margin.
constexpr unsigned kPowerOnMillis = 50;             // at least 40 ms after power-on
constexpr unsigned kAfterFirstWakeUpMicros = 5000;  // at least 4.1 ms
constexpr unsigned kAfterSecondWakeUpMicros = 200;  // at least 100 us
constexpr unsigned kClearOrHomeMicros = 2000;       // at least 1.52 ms

unsigned char bit_mask(unsigned char bit) { return bit < 8 ? static_cast<unsigned char>(1u << bit) : 0; }

// How long the controller needs after an instruction before it takes the
// next one: the two steps of the wake-up sequence (wherever they are sent,
// init or a program re-initialising the display itself), and clear display
// (0x01) and return home (0x02 or 0x03), the slow ones. Others are done
// within the time the next transfer takes.
unsigned pause_after_micros(unsigned char code) {
  if (code == kWakeUp) return kAfterFirstWakeUpMicros;
  if (code == kFourBitSwitch) return kAfterSecondWakeUpMicros;
  if (code == kClearDisplay || (code & 0xFE) == 0x02) return kClearOrHomeMicros;
  return 0;
}

}  // namespace

hibLCD::hibLCD(unsigned int address, unsigned int bus) : row_address{0x80, 0xC0, 0x94, 0xD4} {
  init(address, bus, 16, true, 0, 1, 2, 3, 4);
}

hibLCD::~hibLCD() { reset(); }

void hibLCD::init(unsigned int address, unsigned int bus, int new_width, bool new_backlight, unsigned char rs_bit,
                  unsigned char /*rw_bit*/, unsigned char en_bit, unsigned char bl_bit,
                  unsigned char new_data_shift) {
  i2c.init(address, bus);
  width = new_width;
  backlight = new_backlight;
  data_shift = new_data_shift;
  rs_mask = bit_mask(rs_bit);
  en_mask = bit_mask(en_bit);
  bl_mask = bit_mask(bl_bit);

  hibrix::delay_millis(kPowerOnMillis);
  put_inst(kWakeUp);
  put_inst(kFourBitSwitch);
  put_inst(kEntryIncrement);
  put_inst(kDisplayOn);
  put_inst(kFunctionSet4Bit2Lines);
  put_inst(kClearDisplay);
  put_inst(row_address[0]);
}

void hibLCD::put_byte(unsigned char high, unsigned char low) {
  if (backlight) {
    high |= bl_mask;
    low |= bl_mask;
  }
  char bytes[4] = {
      static_cast<char>(high | en_mask),
      static_cast<char>(high & ~en_mask),
      static_cast<char>(low | en_mask),
      static_cast<char>(low & ~en_mask),
  };
  i2c.i2c_write_device(bytes, 4);
}

unsigned char hibLCD::on_data_lines(unsigned nibble) const {
  return data_shift < 8 ? static_cast<unsigned char>(nibble << data_shift) : 0;
}

void hibLCD::put_inst(unsigned char code) {
  put_byte(on_data_lines(code >> 4), on_data_lines(code & 0x0F));
  hibrix::delay_micros(pause_after_micros(code));
}

void hibLCD::put_data(unsigned char code) {
  put_byte(on_data_lines(code >> 4) | rs_mask, on_data_lines(code & 0x0F) | rs_mask);
}

void hibLCD::move_to(int row, int col) {
  const int table_row = std::clamp(row, 0, 3);
  put_inst(static_cast<unsigned char>((row_address[table_row] + static_cast<unsigned>(col)) & 0xFFu));
}

void hibLCD::set_backlight(bool on) {
  backlight = on;
  move_to(0, 0);
}

void hibLCD::reset() {
  put_inst(kClearDisplay);
  set_backlight(false);
}

void hibLCD::write(char c) { put_data(static_cast<unsigned char>(c)); }

void hibLCD::write(std::string text) {
  for (char c : text) write(c);
}

void hibLCD::write(int row, int col, std::string text) {
  move_to(row, col);
  write(text);
}
