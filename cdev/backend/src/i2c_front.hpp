// The kernel backend's front for I2C over the kernel's adapters (its members are in
// i2c_front.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pigd/i2c_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class I2cFront : public I2cApi {
 public:
  explicit I2cFront(KernelImpl& k) : k_(k) {}
  int i2c_open(unsigned bus, unsigned address, unsigned flags) override;
  int i2c_close(unsigned handle) override;
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count) override;
  int i2c_target(unsigned handle, unsigned& bus, unsigned& address) const override;
  size_t i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) override;
  void i2c_stop(unsigned bus, const std::vector<unsigned>& addresses) override;
  bool i2c_bus_timing() const override { return false; }
  int bb_i2c_open(unsigned sda, unsigned scl, unsigned baud) override;
  int bb_i2c_close(unsigned sda) override;
  int bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const override;
  unsigned i2c_bus_on_lines(unsigned sda, unsigned scl) const override;
  int bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                   std::vector<uint8_t>& received) override;

 private:
  // A handle: its bus and address.
  struct Handle {
    bool open = false;
    unsigned bus = 0, address = 0;
  };

  KernelImpl& k_;
  mutable std::mutex mutex_;  // the handles; transfers hold it
  std::array<Handle, 512> handles_{};
};

}  // namespace pigd::cdev
