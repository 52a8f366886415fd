// The kernel backend's front for SPI over the kernel's spidev devices (its members are in
// kernel_spi.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigsim/spi_api.hpp"

namespace pigsim {

struct KernelImpl;

class KernelSpi : public SpiApi {
 public:
  explicit KernelSpi(KernelImpl& k) : k_(k) {}
  int spi_open(unsigned channel, unsigned baud, uint32_t flags) override;
  int spi_close(unsigned handle) override;
  int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) override;
  int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) override;
  int bb_spi_close(unsigned cs) override;
  int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) override;

 private:
  KernelImpl& k_;
};

}  // namespace pigsim
