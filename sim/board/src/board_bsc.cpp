// The board's front for the BSC peripheral as a slave (BSCX). With no master
// on the bus nothing is clocked: the call queues what fits in the 16-byte
// transmit FIFO and answers at once with the FIFOs' state.
#include <algorithm>

#include "board_core.hpp"

namespace pigd::sim {

namespace {

constexpr uint32_t kSpiModeBit = 1u << 1;
constexpr uint32_t kClearFifosBit = 1u << 7;

// The processor field of a new-style revision code; 3 is the BCM2711.
bool is_2711(uint32_t revision) { return (revision & (1u << 23)) && ((revision >> 12) & 0xFu) == 3; }

std::vector<unsigned> bsc_pins(unsigned use, bool bcm2711) {
  if (use == BscSlave::kI2c) return bcm2711 ? std::vector<unsigned>{10, 11} : std::vector<unsigned>{18, 19};
  if (use == BscSlave::kSpi) return bcm2711 ? std::vector<unsigned>{9, 11, 10, 8} : std::vector<unsigned>{20, 19, 18, 21};
  return {};
}

}  // namespace

int I2cFront::bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                        std::vector<uint8_t>& received) {
  received.clear();
  const bool bcm2711 = is_2711(board_.system().hardware_revision());
  unsigned pins_before = 0;
  unsigned pins_now = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    BscSlave& bsc = impl_->bsc;
    pins_before = bsc.pins;
    if (control == 0) {
      bsc.clear();
    } else {
      const unsigned use = (control & kSpiModeBit) ? BscSlave::kSpi : BscSlave::kI2c;
      bsc.pins = std::max(bsc.pins, use);  // pins move only up: none, I2C, SPI
      bsc.address = (control >> 16) & 0x7Fu;
      bsc.control = control & 0x3FFFu;
      if (bsc.control & kClearFifosBit) bsc.tx_fifo.clear();
    }
    pins_now = bsc.pins;
  }
  if (control == 0) {
    for (unsigned gpio : bsc_pins(pins_before, bcm2711)) board_.lines().set_mode(gpio, kInput);
    status = 0;
    return 4;
  }
  if (pins_now != pins_before)
    for (unsigned gpio : bsc_pins(pins_now, bcm2711)) board_.lines().set_mode(gpio, kAlt3);

  std::lock_guard<std::mutex> lock(impl_->mutex);
  BscSlave& bsc = impl_->bsc;
  size_t copied = 0;
  while (copied < count && bsc.tx_fifo.size() < BscSlave::kFifoBytes) bsc.tx_fifo.push_back(data[copied++]);
  const uint32_t in_fifo = uint32_t(bsc.tx_fifo.size());
  uint32_t flags = 1u << 1;                                // RE: the receive FIFO is empty
  if (in_fifo == BscSlave::kFifoBytes) flags |= 1u << 2;   // TF: the transmit FIFO is full
  if (in_fifo == 0) flags |= 1u << 4;                      // TE: the transmit FIFO is empty
  flags |= in_fifo << 6;
  status = flags | uint32_t(copied) << 16;
  return 4;
}

}  // namespace pigd::sim
