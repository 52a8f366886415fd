// What sits on the board's I2C buses, and the bus's pace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigsim {

// One byte on the 100 kHz bus: nine bit times of 10 µs, eight data bits and
// the acknowledge.
constexpr uint64_t kI2cByteUs = 90;

// A device on an I2C bus. write() is one write transaction of the bytes;
// returning false means the device did not acknowledge (-82 to the client).
// It is called on the connection's thread without any board lock held (so it
// may call the board), possibly from several connections at once.
class I2CDevice {
 public:
  virtual ~I2CDevice() = default;
  virtual bool write(const uint8_t* data, size_t count) = 0;
};

}  // namespace pigsim
