/// @file
/// The I2C character display.
#pragma once

#include <string>

#include "hibi2cnode.h"

/// A character display with an HD44780-type controller behind an 8-bit I2C
/// port expander of the PCF8574 type, driven in 4-bit mode.
///
/// Wiring: the expander's SDA to GPIO 2, SCL to GPIO 3, VCC to 5 V, GND to
/// ground, with I2C switched on. The expander's lines are, by default, P0 RS,
/// P1 R/W (always low), P2 E, P3 backlight, P4 to P7 D4 to D7, as on the
/// common backpacks; init() takes other bit numbers.
///
/// Every instruction or character goes out as one 4-byte I2C write: the high
/// nibble with E raised, the same with E lowered, then the low nibble likewise;
/// the backlight bit rides along in every byte while the backlight is on.
///
/// The controller ignores whatever it is sent while it is still executing the
/// previous instruction, so the writes are paced where a bus transfer alone is
/// not long enough: 50 ms before the first write of init (the controller's
/// power-on time, since the library cannot know when power came), 5 ms after
/// the first wake-up write (0x33), 200 us after the second (0x32), and 2 ms
/// after a clear display or return home. put_inst() makes these pauses
/// wherever the instructions come from, so a program that sends the wake-up
/// sequence itself to re-initialise the display gets them too. Every other instruction and character takes the
/// controller 37 us, less than one 4-byte transfer on a 100 kHz bus.
///
/// Rows outside 0 to 3 are clamped to the nearest row of the table, so the
/// cursor always lands where the arguments alone say. Nothing wraps at the
/// end of a row. No operation reports an error: a failed transfer is reported
/// on the console by the backend. Calls from several threads must be
/// serialised by the caller.
///
/// Example: `examples/display`.
class hibLCD : public hibI2CNode {
 public:
  /// Set-display-data-address instructions for column 0 of rows 0 to 3
  /// (display addresses 0x00, 0x40, 0x14, 0x54).
  unsigned char row_address[4];
  bool backlight = true;  ///< whether the backlight bit is set in every byte sent
  int width = 16;         ///< stored by init, read by nothing
  unsigned char rs_mask = 0x01;  ///< the expander bit of the register-select line
  unsigned char en_mask = 0x04;  ///< the expander bit of the enable line
  unsigned char bl_mask = 0x08;  ///< the expander bit of the backlight switch
  unsigned char data_shift = 4;  ///< puts a nibble onto the expander's data lines

  /// Opens the display and initialises it: backlight on, display cleared,
  /// cursor at row 0, column 0 and invisible. The width is 16 and the
  /// expander's wiring the default one.
  /// @param address the expander's I2C address (often 39 = 0x27, or 63 = 0x3F)
  /// @param bus the I2C bus (1 on the header)
  hibLCD(unsigned int address, unsigned int bus);
  /// Clears the display, switches the backlight off, then closes the device.
  virtual ~hibLCD();

  /// Opens the device and sends the initialisation sequence. Masks are 1 shifted
  /// left by the bit number, kept to 8 bits (a bit of 8 or more drives nothing).
  /// The read/write line is never driven, so rw_bit is not stored.
  /// @param address the expander's I2C address
  /// @param bus the I2C bus
  /// @param width the display's width in characters (stored only)
  /// @param backlight whether the backlight is on from the first byte
  /// @param rs_bit the expander bit wired to register select
  /// @param rw_bit the expander bit wired to read/write (kept low)
  /// @param en_bit the expander bit wired to enable
  /// @param bl_bit the expander bit that switches the backlight
  /// @param data_shift the expander bit wired to D4 (D5 to D7 follow it)
  void init(unsigned int address, unsigned int bus, int width, bool backlight, unsigned char rs_bit,
            unsigned char rw_bit, unsigned char en_bit, unsigned char bl_bit, unsigned char data_shift);

  /// Sends one instruction or character as the expander values of its two
  /// nibbles; makes no pause.
  /// @param high the expander byte of the high nibble (RS already in it for a character)
  /// @param low the expander byte of the low nibble
  void put_byte(unsigned char high, unsigned char low);
  /// An instruction (RS low); waits out the wake-up steps 0x33 and 0x32, a
  /// clear display and a return home.
  void put_inst(unsigned char code);
  /// A character code (RS high).
  void put_data(unsigned char code);

  /// Cursor to a row (clamped to 0..3) and a column (not checked); the
  /// instruction is the row's address plus the column, modulo 256.
  void move_to(int row, int col);
  /// Switches the backlight; the cursor goes to row 0, column 0, because the
  /// instruction that does so carries the new backlight bit to the expander.
  void set_backlight(bool on);
  /// Clears the display and switches the backlight off.
  void reset();

  /// Shows one character at the cursor (the byte is the display's character code).
  void write(char c);
  /// Each byte in order, one write each; no wrapping, no control characters.
  void write(std::string text);
  /// Cursor to @p row and @p col (as move_to()), then the text (as write(std::string)).
  void write(int row, int col, std::string text);

 private:
  unsigned char on_data_lines(unsigned nibble) const;
};
