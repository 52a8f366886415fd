// A serial EEPROM of the 24C32 type on an I2C bus: two address bytes (high
// first) set its address pointer, reads go on from the pointer and wrap at
// the end of the memory, and a write's data bytes go into the page of the
// address, wrapping within the page. The stop that ends the write starts the
// write cycle: for 5 ms the chip acknowledges nothing (a program polls it or
// waits), then the bytes are stored. A repeated start instead of the stop
// drops them, as the chip does.
//
// Board line:   eeprom NAME BUS ADDRESS [size=BYTES] [file=PATH]
//   BUS         the I2C bus number
//   ADDRESS     0-127, decimal or 0x-hex (0x50-0x57 on the chip's pins)
//   size=BYTES  4096 (default, the 24C32) or any power of two from 256 to
//               65536; pages are 32 bytes up to 8192, 64 up to 32768, then 128
//   file=PATH   the contents: loaded from PATH when it exists (a regular
//               file no larger than the chip; a shorter one fills the start,
//               the rest reads 0xFF), and PATH rewritten after every write
//               cycle
// Script verbs:
//   set ADDRESS BYTE...   stores bytes directly, as a programmer would
//   dump ADDRESS COUNT    prints COUNT bytes from ADDRESS in hex
// A new chip reads 0xFF everywhere. A board reset leaves the contents and
// sets the pointer to 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/device.hpp"
#include "pigsim/i2c_attachment.hpp"

namespace pigd::sim {

class EepromModel : public Device {
 public:
  static constexpr uint64_t kWriteCycleUs = 5000;
  static constexpr size_t kDefaultSize = 4096;

  // With an empty `file` the contents live only in memory. A file that is
  // larger than the chip, is no regular file, cannot be read, or (missing)
  // could not be made fails with `error`. `write_cycle_us` is how long a
  // write cycle keeps the chip busy.
  static std::unique_ptr<EepromModel> create(Board& board, unsigned bus, unsigned address, size_t size,
                                             const std::string& file, std::string& error,
                                             uint64_t write_cycle_us = kWriteCycleUs);
  ~EepromModel() override;
  EepromModel(const EepromModel&) = delete;
  EepromModel& operator=(const EepromModel&) = delete;

  static size_t page_size(size_t size);
  std::vector<uint8_t> contents() const;
  unsigned pointer() const;
  uint64_t write_cycles() const;
  bool busy() const;

  std::string kind() const override { return "eeprom"; }
  std::string check(const std::string& verb, const std::vector<std::string>& args) const override;
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // Size, pointer, write cycles, busy, and a failure to save the file.
  std::string status() const override;
  // The last save's error while the file misses what was written.
  std::string lost_output() const override;
  std::vector<I2cPlace> i2c_places() const override { return {{attachment_.bus(), attachment_.address()}}; }

 private:
  class Chip;
  EepromModel(Board& board, unsigned bus, unsigned address, std::shared_ptr<Chip> chip);

  std::shared_ptr<Chip> chip_;
  I2cAttachment attachment_;
};

std::unique_ptr<Device> make_eeprom(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
