// The I2cAdapters port over the kernel's I2C devices: one cdev::I2cDevice an
// address in use, opened on first use and kept.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "pigcdev/cdev_i2c_device.hpp"
#include "pigcdev/i2c_adapters.hpp"

namespace pigd::cdev {

class CdevI2cAdapters : public I2cAdapters {
 public:
  int open(unsigned bus, unsigned address) override;
  uint64_t functions(unsigned bus, unsigned address) override;
  int transfer(unsigned bus, std::vector<I2cSegment>& segments) override;
  int smbus(unsigned bus, unsigned address, bool read, uint8_t command, unsigned size, uint8_t* data) override;

 private:
  cdev::I2cDevice* device(unsigned bus, unsigned address);
  std::map<std::pair<unsigned, unsigned>, std::unique_ptr<cdev::I2cDevice>> devices_;
};

}  // namespace pigd::cdev
