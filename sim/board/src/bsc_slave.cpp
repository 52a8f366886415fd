// The BSC slave's registers and transmit FIFO.
#include "bsc_slave.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

constexpr uint32_t kSpiModeBit = 1u << 1;
constexpr uint32_t kClearFifosBit = 1u << 7;

}  // namespace

BscSlave::PinsChange BscSlave::control(uint32_t control) {
  std::lock_guard<std::mutex> lock(mutex_);
  PinsChange change;
  change.before = pins_;
  if (control == 0) {
    clear_locked();
  } else {
    const unsigned use = (control & kSpiModeBit) ? kSpi : kI2c;
    pins_ = std::max(pins_, use);
    address_ = (control >> 16) & 0x7Fu;
    control_ = control & 0x3FFFu;
    if (control_ & kClearFifosBit) tx_fifo_.clear();
  }
  change.now = pins_;
  return change;
}

uint32_t BscSlave::queue(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t copied = 0;
  while (copied < count && tx_fifo_.size() < kFifoBytes) tx_fifo_.push_back(data[copied++]);
  const uint32_t in_fifo = uint32_t(tx_fifo_.size());
  uint32_t flags = 1u << 1;                        // RE: the receive FIFO is empty
  if (in_fifo == kFifoBytes) flags |= 1u << 2;     // TF: the transmit FIFO is full
  if (in_fifo == 0) flags |= 1u << 4;              // TE: the transmit FIFO is empty
  flags |= in_fifo << 6;
  return flags | uint32_t(copied) << 16;
}

void BscSlave::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  clear_locked();
}

void BscSlave::clear_locked() {
  pins_ = kNone;
  control_ = 0;
  address_ = 0;
  tx_fifo_.clear();
}

}  // namespace pigd::sim
