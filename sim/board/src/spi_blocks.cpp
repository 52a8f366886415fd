// The SPI blocks' handles, blocks and devices, each change under their lock.
#include "spi_blocks.hpp"

#include <utility>

namespace pigd::sim {

std::shared_ptr<SpiDevice> SpiBlocks::attach(unsigned channel, std::shared_ptr<SpiDevice> device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A channel seen for the first time gets an empty entry from operator[], so its first attach
  // returns null.
  return std::exchange(devices_[channel], std::move(device));
}

std::shared_ptr<SpiDevice> SpiBlocks::detach(unsigned channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(channel);
  if (it == devices_.end()) return nullptr;
  std::shared_ptr<SpiDevice> removed = std::move(it->second);
  devices_.erase(it);
  return removed;
}

std::shared_ptr<SpiDevice> SpiBlocks::device_on(unsigned channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(channel);
  return it == devices_.end() ? nullptr : it->second;
}

void SpiBlocks::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  // No give_back runs here: the saved modes are dropped and each bus counts as free from time 0.
  handles_ = {};
  blocks_ = {};
}

unsigned SpiBlocks::users(bool aux) const {
  // Takes no lock, as open and close call it with mutex_ held. Close empties its slot first, so a
  // count of 0 means the last user has gone.
  unsigned count = 0;
  for (const Handle& handle : handles_) count += handle.open && handle.aux == aux;
  return count;
}

std::shared_ptr<SpiDevice> SpiBlocks::device_for(const Handle& handle) const {
  // Auxiliary handles get null even when a main device has the same channel number.
  if (handle.aux) return nullptr;
  auto it = devices_.find(handle.channel);
  return it == devices_.end() ? nullptr : it->second;
}

}  // namespace pigd::sim
