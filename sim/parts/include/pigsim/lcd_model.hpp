// A character display module on the I2C bus: a PCF8574-type expander whose
// eight output lines drive an HD44780-type controller (see hd44780.hpp for
// its timing and wake-up rules).
//
// Board line:   lcd NAME BUS ADDRESS [16x2|20x4] [wiring=RS,RW,E,BL,D4]
//   BUS         the I2C bus number
//   ADDRESS     the expander's address, 0-127, decimal or 0x-hex (39 = 0x27)
//   16x2|20x4   the panel, columns x rows (default 16x2)
//   wiring=...  the expander bits of RS, R/W, E, the backlight and D4, with
//               D5-D7 on the three bits above D4 (default 0,1,2,3,4)
//   Placing a display switches on the board's I2C bus timing: the
//   controller's execution times are only met at the pace of a real bus.
// Script verbs:
//   show        prints the display as a framed box with a caption line
//               (backlight on/off, display off, transfers dropped)
//   png FILE    writes a PNG picture of the display
//
// The bytes of a write reach the expander one after another: on a board with
// I2C bus timing 90 us apart, the last when the transfer ends; without it all
// at the same instant, faster than any real bus (the controller then misses
// what arrives while it is still busy). The backlight is the expander's bit.
// A board reset powers the module off and on again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/device.hpp"
#include "pigsim/i2c_attachment.hpp"
#include "pigsim/hd44780.hpp"
#include "pigsim/lcd_frame.hpp"

namespace pigd::sim {

struct LcdSize {
  unsigned columns = 16;
  unsigned rows = 2;
};

// Expander bits; D5-D7 are on d4 + 1 .. d4 + 3. A bit of 8 or more is a line
// that is not connected and reads 0.
struct LcdWiring {
  unsigned rs = 0;
  unsigned rw = 1;
  unsigned e = 2;
  unsigned backlight = 3;
  unsigned d4 = 4;

  // Every bit 0-7, D4-D7 within the byte, no bit used twice.
  bool valid(std::string& error) const;
};

class LcdModel : public Device {
 public:
  // Attaches the expander at (bus, address) and powers the module on now.
  LcdModel(Board& board, unsigned bus, unsigned address, LcdSize size = {}, LcdWiring wiring = {});
  // Detaches whatever device is at (bus, address).
  ~LcdModel() override;
  LcdModel(const LcdModel&) = delete;
  LcdModel& operator=(const LcdModel&) = delete;

  // The bytes of one write transaction that ended at `end_us` (board time),
  // as the bus hands them over; for playing a timed sequence without a bus.
  void feed(const uint8_t* data, size_t count, uint64_t end_us, bool bus_timing);
  void feed(const std::vector<uint8_t>& bytes, uint64_t end_us, bool bus_timing) {
    feed(bytes.data(), bytes.size(), end_us, bus_timing);
  }
  // Power off and on again now.
  void power_on();

  // The visible contents, one string per row (see frame_text).
  std::vector<std::string> text() const;
  std::string render_box() const;
  bool write_png(const std::string& path, std::string& error) const;
  LcdFrame frame() const;

  bool backlight() const;
  uint8_t expander_lines() const;
  // Transfers the controller ignored while busy (each nibble in 4-bit mode).
  uint64_t dropped() const;
  uint64_t wake_up_repeats() const;
  // A copy of the controller's state.
  Hd44780 controller() const;

  LcdSize size() const { return size_; }
  unsigned bus() const { return attachment_.bus(); }
  unsigned address() const { return attachment_.address(); }

  std::string kind() const override { return "lcd"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // The rows in brackets, then the backlight and the drop count.
  std::string status() const override;
  std::vector<I2cPlace> i2c_places() const override { return {{bus(), address()}}; }

 private:
  class Module;
  std::string caption() const;

  LcdSize size_;
  std::shared_ptr<Module> module_;
  I2cAttachment attachment_;
};

// Factory for board descriptions: args are BUS ADDRESS [16x2|20x4] [wiring=...].
std::unique_ptr<Device> make_lcd(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
