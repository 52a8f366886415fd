// The SpiDevices port over the kernel's spidev devices.
#pragma once

#include <map>
#include <memory>

#include "pigcdev/cdev_spi_device.hpp"
#include "pigcdev/spi_devices.hpp"

namespace pigd::cdev {

// Owns each open device through its id and takes no lock of its own.
class CdevSpiDevices : public SpiDevices {
 public:
  int open(unsigned bus, unsigned chip_select, unsigned mode, unsigned speed_hz, bool lsb_first,
           bool cs_high) override;
  // Erasing destroys the device; an unknown id is ignored.
  void close(int id) override { devices_.erase(id); }
  int transfer(int id, const uint8_t* tx, uint8_t* rx, size_t count) override;

 private:
  std::map<int, std::unique_ptr<cdev::SpiDevice>> devices_;
  // Only counts up, so a closed id is not reused.
  int next_id_ = 0;
};

}  // namespace pigd::cdev
