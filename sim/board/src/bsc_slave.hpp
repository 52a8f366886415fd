// The BSC peripheral as a slave (BSCX): its registers, which pins it has
// taken, and its transmit FIFO. No master is modelled, so nothing clocks the
// FIFO out and nothing is ever received. Guarded by the board's lock.
#pragma once

#include <cstdint>
#include <deque>

namespace pigd::sim {

struct BscSlave {
  static constexpr unsigned kFifoBytes = 16;
  enum Pins : unsigned { kNone = 0, kI2c = 1, kSpi = 2 };

  unsigned pins = kNone;
  uint32_t control = 0;
  uint32_t address = 0;
  std::deque<uint8_t> tx_fifo;

  void clear() {
    pins = kNone;
    control = 0;
    address = 0;
    tx_fifo.clear();
  }
};

}  // namespace pigd::sim
