// What sits on a chip enable of the board's SPI blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigd::sim {

// A device selected by one chip enable. transfer() is one frame: the chip
// enable goes active, `count` bytes go out on MOSI (most significant bit
// first) while the device answers on MISO, and the chip enable goes inactive.
// `mode` is the SPI mode (bit 1 CPOL, bit 0 CPHA). It returns what the device
// put on MISO, `count` bytes (missing bytes read as 0). Called on the
// connection's thread without any board lock held, possibly from several
// connections at once.
class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  virtual std::vector<uint8_t> transfer(const uint8_t* data, size_t count, unsigned mode) = 0;
};

}  // namespace pigd::sim
