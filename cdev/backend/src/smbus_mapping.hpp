// An I2C transaction as the one SMBus transfer that puts the same bytes on
// the bus, for adapters that do only SMBus (as the kernel's i2c-stub does).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pigd/i2c_segment.hpp"

namespace pigd::cdev {

struct SmbusTransfer {
  unsigned address = 0;
  bool read = false;
  uint8_t command = 0;
  unsigned size = 0;     // the kernel's I2C_SMBUS_* size
  uint8_t data[34] = {};  // byte, word (low first), or count and bytes
};

// The transfer for `segments` (one address), if there is one.
std::optional<SmbusTransfer> smbus_of(const std::vector<I2cSegment>& segments);
// Fills the read segment of `segments` from what the transfer read.
void take_smbus_result(const SmbusTransfer& transfer, std::vector<I2cSegment>& segments);

}  // namespace pigd::cdev
