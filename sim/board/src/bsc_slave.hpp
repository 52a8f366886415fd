// The BSC peripheral as a slave (BSCX): its registers, which pins it has
// taken, and its transmit FIFO. No master is modelled, so nothing clocks the
// FIFO out and nothing is ever received. It has its own lock and calls
// nothing under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace pigd::sim {

class BscSlave {
 public:
  static constexpr unsigned kFifoBytes = 16;
  enum Pins : unsigned { kNone = 0, kI2c = 1, kSpi = 2 };
  struct PinsChange {
    unsigned before = kNone;
    unsigned now = kNone;
  };

  // Takes a control word: 0 stops the slave and clears everything; another
  // sets its address and control, clears the FIFO if it asks to, and takes
  // the pins of its mode (they move only up: none, I2C, SPI).
  PinsChange control(uint32_t control);
  // Queues what fits of `data` in the transmit FIFO and gives the status
  // word: the FIFOs' flags and level, and in bits 16 on how many were queued.
  uint32_t queue(const uint8_t* data, size_t count);
  void clear();

 private:
  void clear_locked();

  std::mutex mutex_;
  unsigned pins_ = kNone;
  uint32_t control_ = 0;
  uint32_t address_ = 0;
  std::deque<uint8_t> tx_fifo_;
};

}  // namespace pigd::sim
