// What the kernel backend needs of the SPI devices (/dev/spidevB.C). The
// unit over the kernel's devices implements it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigd::cdev {

class SpiDevices {
 public:
  virtual ~SpiDevices() = default;
  // Opens /dev/spidevBUS.CS set to `mode` (0-3), `speed_hz`, 8 bits a word,
  // the bit order and the chip select's polarity: an id, or a negative errno.
  virtual int open(unsigned bus, unsigned chip_select, unsigned mode, unsigned speed_hz, bool lsb_first,
                   bool cs_high) = 0;
  virtual void close(int id) = 0;
  // One full-duplex transfer of `count` bytes (`rx` may be null): 0, or a
  // negative errno.
  virtual int transfer(int id, const uint8_t* tx, uint8_t* rx, size_t count) = 0;
};

}  // namespace pigd::cdev
