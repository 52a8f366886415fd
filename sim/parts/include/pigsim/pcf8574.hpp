// An 8-bit I2C port expander of the PCF8574 type: each byte of a write
// transaction becomes the state of its eight output lines, one byte after
// another. It powers up with every line high.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pigsim/i2c_device.hpp"

namespace pigd::sim {

class Pcf8574 {
 public:
  // The bus's byte time; the expander's outputs change after each byte's
  // acknowledge.
  static constexpr uint64_t kByteUs = kI2cByteUs;
  static constexpr uint8_t kPowerOnLines = 0xFF;

  using Output = std::function<void(uint64_t time_us, uint8_t lines)>;

  // The bytes of one write transaction that ended at `end_us`. On a timed bus
  // the bytes came kByteUs apart, the last at end_us; on an untimed one all
  // at end_us. Each byte goes to `output` in order, with its time.
  void write(const uint8_t* data, size_t count, uint64_t end_us, bool bus_timing, const Output& output);

  uint8_t lines() const { return lines_; }
  void power_on() { lines_ = kPowerOnLines; }

 private:
  uint8_t lines_ = kPowerOnLines;
};

}  // namespace pigd::sim
