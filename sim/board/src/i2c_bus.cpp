#include "i2c_bus.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pigsim/wire_errors.hpp"

namespace pigsim {

namespace {

// A sleep wakes tens of microseconds late, more on a busy machine; a bus
// transfer of a few hundred microseconds would then take noticeably longer
// than the bus needs. Sleep most of the way and yield through the rest.
void wait_precisely_until(std::chrono::steady_clock::time_point deadline) {
  constexpr auto kSpin = std::chrono::microseconds(120);
  if (std::chrono::steady_clock::now() < deadline - kSpin) std::this_thread::sleep_until(deadline - kSpin);
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

}  // namespace

void I2cBus::set_buses(std::vector<unsigned> buses) {
  std::lock_guard<std::mutex> lock(mutex_);
  buses_ = std::move(buses);
}

void I2cBus::attach(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device) {
  std::shared_ptr<I2CDevice> replaced;  // let go of after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto& slot = devices_[{bus, address}];
  replaced = std::move(slot);
  slot = std::move(device);
}

void I2cBus::detach(unsigned bus, unsigned address) {
  std::shared_ptr<I2CDevice> removed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find({bus, address});
  if (it == devices_.end()) return;
  removed = std::move(it->second);
  devices_.erase(it);
}

int I2cBus::open(unsigned bus, unsigned address, unsigned flags) {
  if (address > 0x7F) return wire::kBadI2cAddr;
  if (flags != 0) return wire::kBadFlags;
  std::lock_guard<std::mutex> lock(mutex_);
  auto free_slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !slot.open; });
  if (free_slot == slots_.end()) return wire::kNoHandle;
  if (std::find(buses_.begin(), buses_.end(), bus) == buses_.end()) return wire::kBadI2cBus;
  *free_slot = {true, bus, address};
  return int(free_slot - slots_.begin());
}

int I2cBus::close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= kHandles || !slots_[handle].open) return wire::kBadHandle;
  slots_[handle] = {};
  return 0;
}

int I2cBus::write_device(unsigned handle, const uint8_t* data, size_t count) {
  std::shared_ptr<I2CDevice> device;
  bool timed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle >= kHandles || !slots_[handle].open) return wire::kBadHandle;
    if (count == 0 || count > 65535) return wire::kBadParam;
    const Slot& slot = slots_[handle];
    auto it = devices_.find({slot.bus, slot.address});
    if (it != devices_.end()) device = it->second;
    timed = timing_;
  }
  if (timed) {
    // The address byte too; with nobody to acknowledge the address the
    // transfer ends after it.
    const size_t bytes = device ? count + 1 : 1;
    wait_precisely_until(std::chrono::steady_clock::now() + std::chrono::microseconds(bytes * kI2cByteUs));
  }
  if (!device) return wire::kI2cWriteFailed;
  return device->write(data, count) ? 0 : wire::kI2cWriteFailed;
}

void I2cBus::set_timing(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  timing_ = on;
}

bool I2cBus::timing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timing_;
}

int I2cBus::open_handles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(std::count_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.open; }));
}

void I2cBus::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.fill({});
}

}  // namespace pigsim
