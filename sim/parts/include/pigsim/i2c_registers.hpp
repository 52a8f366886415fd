// A generic register device on an I2C bus, for parts that have no model of
// their own: its registers, their widths, power-on values and whether a
// program may write them come from a small text file.
//
// Board line:   i2c-registers NAME BUS ADDRESS FILE
//   BUS, ADDRESS   the I2C bus number and the address 0-127 (decimal or 0x-hex)
//   FILE           the register map; a line is
//                    REGISTER WIDTH VALUE [ro]
//                  REGISTER 0-255, WIDTH 1-4 bytes, VALUE the power-on value,
//                  ro: writes leave it alone. Numbers are decimal or 0x-hex;
//                  '#' starts a comment. Mistakes are reported as FILE:LINE.
// Script verbs:
//   set REGISTER VALUE   gives a register a new value (a read-only one too:
//                        a sensor's reading changing)
//
// As on most sensors: a write's first byte selects the register; the bytes
// after it, and the bytes of reads, are the register's value most significant
// byte first, then the next register number's, and so on. A read leaves the
// pointer on the register its last byte came from, so a read without a
// register number before it reads that register again (a sensor's reading
// polled). Registers not in the map read 0 and ignore writes. A board reset
// restores the power-on values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/device.hpp"
#include "pigsim/i2c_attachment.hpp"

namespace pigd::sim {

struct DeviceRegister {
  unsigned width = 1;  // bytes
  uint32_t value = 0;
  bool read_only = false;
};
using RegisterMap = std::map<unsigned, DeviceRegister>;

// Parses a register file's text; `source` names it in messages
// ("regs.txt:3: ...").
bool parse_register_map(const std::string& text, const std::string& source, RegisterMap& map, std::string& error);

class I2cRegistersModel : public Device {
 public:
  I2cRegistersModel(Board& board, unsigned bus, unsigned address, RegisterMap map);
  ~I2cRegistersModel() override;
  I2cRegistersModel(const I2cRegistersModel&) = delete;
  I2cRegistersModel& operator=(const I2cRegistersModel&) = delete;

  // False when the map has no such register.
  bool set(unsigned reg, uint32_t value);
  RegisterMap registers() const;

  std::string kind() const override { return "i2c-registers"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // The pointer, then every register's value.
  std::string status() const override;
  std::vector<I2cPlace> i2c_places() const override { return {{attachment_.bus(), attachment_.address()}}; }

 private:
  class Chip;
  std::shared_ptr<Chip> chip_;
  I2cAttachment attachment_;
};

std::unique_ptr<Device> make_i2c_registers(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
