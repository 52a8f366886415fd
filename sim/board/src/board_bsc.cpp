// The board's front for the BSC peripheral as a slave (BSCX). With no master
// on the bus nothing is clocked: the call queues what fits in the 16-byte
// transmit FIFO and answers at once with the FIFOs' state.
#include "board_core.hpp"

namespace pigd::sim {

namespace {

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
  const BscSlave::PinsChange pins = impl_->bsc.control(control);
  if (control == 0) {
    for (unsigned gpio : bsc_pins(pins.before, bcm2711)) board_.lines().set_mode(gpio, kInput);
    status = 0;
    return 4;
  }
  if (pins.now != pins.before)
    for (unsigned gpio : bsc_pins(pins.now, bcm2711)) board_.lines().set_mode(gpio, kAlt3);
  status = impl_->bsc.queue(data, count);
  return 4;
}

}  // namespace pigd::sim
