// One segment of an I2C transaction, and the bus's pace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigd {

// One byte on the 100 kHz bus: nine bit times of 10 µs, eight data bits and
// the acknowledge.
constexpr uint64_t kI2cByteUs = 90;

// One segment of a transaction as the bus carries it: a write of `bytes`, or a
// read of bytes.size() bytes into `bytes`; empty is the quick command with
// `read` as its R/W bit. A counted read is the SMBus block read: the
// device's first byte says how many follow, 1 to kI2cBlockMax, and `bytes`
// ends up holding the count and them (a count out of range fails it).
constexpr size_t kI2cBlockMax = 32;

struct I2cSegment {
  unsigned address = 0;
  bool read = false;
  std::vector<uint8_t> bytes;
  bool counted = false;
};

}  // namespace pigd
