// SPI through the daemon's handles (SPIO, SPIC, SPIR, SPIW, SPIX) and
// bit-banged SPI on four lines (BSPIO, BSPIC, BSPIX). Results are daemon codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigd {

class SpiApi {
 public:
  virtual ~SpiApi() = default;
  virtual int spi_open(unsigned channel, unsigned baud, uint32_t flags) = 0;
  virtual int spi_close(unsigned handle) = 0;
  // Sends `count` bytes (zeros when `data` is null), fills `received` (when
  // not null) with what came back: the count, or a daemon code.
  virtual int spi_transfer(unsigned handle, const uint8_t* data, size_t count, std::vector<uint8_t>* received) = 0;
  virtual int bb_spi_open(unsigned cs, unsigned miso, unsigned mosi, unsigned sclk, unsigned baud, uint32_t flags) = 0;
  virtual int bb_spi_close(unsigned cs) = 0;
  virtual int bb_spi_transfer(unsigned cs, const uint8_t* data, size_t count, std::vector<uint8_t>& received) = 0;
};

}  // namespace pigd
