// The kernel backend's I2C: handles on the adapters /dev/i2c-N, each
// transaction as one combined transfer where the adapter does plain I2C, or
// as the SMBus transfer with the same bytes where it does only SMBus. No
// bit-banged buses and no BSC slave.
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel_core.hpp"
#include "pigd/wire_errors.hpp"
#include "smbus_mapping.hpp"

namespace pigd::cdev {

int I2cFront::i2c_open(unsigned bus, unsigned address, unsigned flags) {
  if (address > 0x7F) return wire::kBadI2cAddr;
  if (flags != 0) return wire::kBadFlags;
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find_if(handles_.begin(), handles_.end(), [](const auto& h) { return !h.open; });
  if (slot == handles_.end()) return wire::kNoHandle;
  if (!k_.devices.i2c) return wire::kBadI2cBus;
  const int rc = k_.devices.i2c->open(bus, address);
  if (rc == -ENOENT || rc == -ENODEV) return wire::kBadI2cBus;
  if (rc < 0) {
    k_.log("I2C bus " + std::to_string(bus) + " address " + std::to_string(address) + ": " + std::strerror(-rc));
    return wire::kI2cOpenFailed;
  }
  *slot = {true, bus, address};
  return int(slot - handles_.begin());
}

int I2cFront::i2c_close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= handles_.size() || !handles_[handle].open) return wire::kBadHandle;
  handles_[handle] = {};
  return 0;
}

int I2cFront::i2c_target(unsigned handle, unsigned& bus, unsigned& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= handles_.size() || !handles_[handle].open) return wire::kBadHandle;
  bus = handles_[handle].bus;
  address = handles_[handle].address;
  return 0;
}

int I2cFront::i2c_write_device(unsigned handle, const uint8_t* data, size_t count) {
  unsigned bus = 0, address = 0;
  if (i2c_target(handle, bus, address) != 0) return wire::kBadHandle;
  if (count == 0 || count > 65535) return wire::kBadParam;
  std::vector<I2cSegment> segments{{address, false, std::vector<uint8_t>(data, data + count)}};
  return i2c_transfer(bus, segments, true, 0) == 1 ? 0 : int(wire::kI2cWriteFailed);
}

size_t I2cFront::i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool, uint64_t) {
  if (!k_.devices.i2c || segments.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned address = segments[0].address;
  const bool one_address = std::all_of(segments.begin(), segments.end(),
                                       [&](const I2cSegment& s) { return s.address == address; });
  const bool counted = std::any_of(segments.begin(), segments.end(), [](const I2cSegment& s) { return s.counted; });
  if (!one_address || k_.devices.i2c->open(bus, address) != 0) return 0;
  // A read whose length the device gives is SMBus's; the rest goes as it is
  // where the adapter can.
  if (!counted && (k_.devices.i2c->functions(bus, address) & I2C_FUNC_I2C))
    return k_.devices.i2c->transfer(bus, segments) == 0 ? segments.size() : 0;
  std::optional<SmbusTransfer> transfer = smbus_of(segments);
  if (!transfer) return 0;
  if (k_.devices.i2c->smbus(bus, transfer->address, transfer->read, transfer->command, transfer->size,
                            transfer->data) != 0)
    return 0;
  take_smbus_result(*transfer, segments);
  return segments.size();
}

// Each transfer ends with its stop; there is nothing left to end.
void I2cFront::i2c_stop(unsigned, const std::vector<unsigned>&) {}

int I2cFront::bb_i2c_open(unsigned, unsigned, unsigned) { return wire::kNotPermitted; }
// No bit-bang bus is ever opened here: a line is never one's SDA.
int I2cFront::bb_i2c_close(unsigned sda) { return sda >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotI2cGpio; }
int I2cFront::bb_i2c_bus(unsigned sda, BitBangI2cBus&) const {
  return sda >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotI2cGpio;
}
unsigned I2cFront::i2c_bus_on_lines(unsigned, unsigned) const { return 1; }

int I2cFront::bsc_transfer(uint32_t, const uint8_t*, size_t, uint32_t& status, std::vector<uint8_t>& received) {
  status = 0;
  received.clear();
  return wire::kUnknownCommand;
}

}  // namespace pigd::cdev
