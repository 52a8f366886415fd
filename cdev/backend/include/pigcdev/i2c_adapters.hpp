// What the kernel backend needs of the I2C adapters (/dev/i2c-N). The unit
// over the kernel's devices implements it.
#pragma once

#include <cstdint>
#include <vector>

#include "pigd/i2c_segment.hpp"

namespace pigd::cdev {

class I2cAdapters {
 public:
  virtual ~I2cAdapters() = default;
  // Makes the device at `address` of bus N ready (kept for later
  // transfers): 0, or a negative errno (-ENOENT: no such bus; -EBUSY: a
  // kernel driver holds the address).
  virtual int open(unsigned bus, unsigned address) = 0;
  // What the bus's adapter can do: the kernel's I2C_FUNC_* bits (0 for a
  // device not opened).
  virtual uint64_t functions(unsigned bus, unsigned address) = 0;
  // The segments (of one address, none counted) as one combined transaction
  // ended by a stop; reads fill their bytes: 0, or a negative errno.
  virtual int transfer(unsigned bus, std::vector<I2cSegment>& segments) = 0;
  // One SMBus transfer: `size` is the kernel's I2C_SMBUS_* size, `data` its
  // 34-byte block (byte, word, or count and bytes): 0, or a negative errno.
  virtual int smbus(unsigned bus, unsigned address, bool read, uint8_t command, unsigned size, uint8_t* data) = 0;
};

}  // namespace pigd::cdev
