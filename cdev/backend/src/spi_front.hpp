// The kernel backend's front for SPI over the kernel's spidev devices (its members are in
// spi_front.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pigd/spi_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class SpiFront : public SpiApi {
 public:
  explicit SpiFront(KernelImpl& k) : k_(k) { handles_.fill(-1); }
  ~SpiFront() override;  // closes the devices still open
  int spi_open(unsigned channel, unsigned baud, uint32_t flags) override;
  int spi_close(unsigned handle) override;
  int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) override;
  int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) override;
  int bb_spi_close(unsigned cs) override;
  int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) override;

 private:
  KernelImpl& k_;
  std::mutex mutex_;  // the handles; transfers hold it
  std::array<int, 32> handles_;  // device ids, -1 free
};

}  // namespace pigd::cdev
