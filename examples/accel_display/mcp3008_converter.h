// An 8-channel 10-bit converter (MCP3008 type) on a chip enable of the main
// SPI, read with the daemon's C client library: one 3-byte transfer a
// reading, single-ended.
#pragma once

#include <cstdint>
#include <string>

#include "pigpiod_calls.h"

class Mcp3008Converter {
 public:
  // The converter's reference: its inputs read 0 to kVref volts.
  static constexpr double kVref = 3.3;

  Mcp3008Converter(int pi, unsigned chip_enable) : pi_(pi), chip_enable_(chip_enable) {}
  ~Mcp3008Converter() {
    if (handle_ >= 0) spi_close(pi_, unsigned(handle_));
  }
  Mcp3008Converter(const Mcp3008Converter&) = delete;
  Mcp3008Converter& operator=(const Mcp3008Converter&) = delete;

  // Opens the chip enable at 1 MHz in mode 0 (the chip's limit at 3.3 V is
  // 1.35 MHz); false with the reason in `error`.
  bool start(std::string& error) {
    handle_ = spi_open(pi_, chip_enable_, kBaud, 0);
    if (handle_ >= 0) return true;
    error = std::string("cannot open it (") + pigpio_error(handle_) + ")";
    return false;
  }

  // The voltage at a single-ended input, 0-7.
  bool read_volts(unsigned channel, double& volts) const {
    // The start bit ends byte 0; byte 1 opens with "single-ended" and the
    // channel's three bits. The code's top two bits end byte 1 (after the
    // chip's null bit), its low eight are byte 2.
    char out[3] = {0x01, char(0x80 | (channel & 7) << 4), 0x00};
    char in[3] = {};
    if (spi_xfer(pi_, unsigned(handle_), out, in, 3) != 3) return false;
    const unsigned code = (unsigned(uint8_t(in[1])) & 0x03) << 8 | uint8_t(in[2]);
    volts = code * kVref / 1024;
    return true;
  }

 private:
  static constexpr unsigned kBaud = 1000000;

  int pi_;
  unsigned chip_enable_;
  int handle_ = -1;
};
