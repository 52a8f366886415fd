/*
 * Models the I2C buses: devices attached by bus and address, a table of open handles, and
 * transfers made of segments. A handle only names a bus and an address, so the device is looked up
 * anew for each segment and may come or go while the handle is open. mutex_ guards the tables and
 * is held briefly, while a separate mutex per bus is held for a whole transfer. Devices are called
 * under the bus mutex but not under mutex_.
 */
#include "i2c_bus.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

// A sleep wakes tens of microseconds late, more on a busy machine; a bus
// transfer of a few hundred microseconds would then take noticeably longer
// than the bus needs. Sleep most of the way and yield through the rest.
void wait_precisely_until(std::chrono::steady_clock::time_point deadline) {
  // With 300 microseconds to go, it sleeps for about 180 and yields through the last 120; a wait
  // shorter than that is not slept at all.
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
  // Declared before the lock, so it is destroyed after it: a device's destructor then cannot run
  // with mutex_ held.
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

bool I2cBus::attached(unsigned bus, unsigned address) const { return device_at(bus, address) != nullptr; }

// The handle is the index of the first free slot, so closed numbers are used again. A full table
// is reported before an unknown bus, and whether a device is attached is not checked.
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
  unsigned bus = 0, address = 0;
  if (target(handle, bus, address) != 0) return wire::kBadHandle;
  if (count == 0 || count > 65535) return wire::kBadParam;
  std::vector<I2cSegment> segments{{address, false, std::vector<uint8_t>(data, data + count)}};
  // There is one segment, so a result of 1 means that it was acknowledged in full.
  return transfer(bus, segments, true, timing() ? kI2cByteUs : 0) == 1 ? 0 : wire::kI2cWriteFailed;
}

int I2cBus::target(unsigned handle, unsigned& bus, unsigned& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle >= kHandles || !slots_[handle].open) return wire::kBadHandle;
  bus = slots_[handle].bus;
  address = slots_[handle].address;
  return 0;
}

std::shared_ptr<I2CDevice> I2cBus::device_at(unsigned bus, unsigned address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find({bus, address});
  return it == devices_.end() ? nullptr : it->second;
}

// The reference is used after mutex_ is released, so bus_mutexes_ must keep its elements in place
// when others are added.
std::mutex& I2cBus::bus_mutex(unsigned bus) {
  std::lock_guard<std::mutex> lock(mutex_);
  return bus_mutexes_[bus];
}

// Runs the segments in order and gives how many completed; the first failure ends the run. A
// device must not start a transfer on the same bus from inside its callbacks, as the bus mutex is
// already held.
size_t I2cBus::transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) {
  std::lock_guard<std::mutex> bus_lock(bus_mutex(bus));
  std::vector<std::shared_ptr<I2CDevice>> addressed;  // each device once, for the stop
  // Deadlines add up from this one starting point, so a late wake in one segment is made up in the
  // next.
  auto deadline = std::chrono::steady_clock::now();
  size_t done = 0;
  for (; done < segments.size(); ++done) {
    I2cSegment& segment = segments[done];
    std::shared_ptr<I2CDevice> device = device_at(bus, segment.address);
    // A counted segment starts as one byte, the length the device will send, and grows once that
    // is known.
    if (segment.counted) segment.bytes.assign(1, 0);
    if (byte_us > 0) {
      // With nobody to acknowledge the address the segment ends after it.
      const size_t bytes = device ? segment.bytes.size() + 1 : 1;
      // The extra byte is the address: at a byte_us of 100, two data bytes take 300 microseconds.
      deadline += std::chrono::microseconds(bytes * byte_us);
      wait_precisely_until(deadline);
    }
    if (!device) break;
    bool acknowledged;
    if (segment.counted) {
      acknowledged = device->read(segment.bytes.data(), 1);
      const size_t count = segment.bytes[0];
      // Noted before the length is checked, so a device that acknowledged but gave a bad length
      // still gets its stop.
      if (acknowledged && std::find(addressed.begin(), addressed.end(), device) == addressed.end())
        addressed.push_back(device);
      // A length of 0 or above kI2cBlockMax fails the segment. A length of 4 makes the buffer 5
      // bytes, with the length itself in front.
      if (!acknowledged || count == 0 || count > kI2cBlockMax) break;
      segment.bytes.resize(1 + count);
      if (byte_us > 0) {
        deadline += std::chrono::microseconds(count * byte_us);
        wait_precisely_until(deadline);
      }
      device->read_on(segment.bytes.data() + 1, count);
    } else if (segment.bytes.empty()) {
      // A segment without bytes is just the address and its read or write bit.
      acknowledged = device->quick(segment.read);
    } else if (segment.read) {
      acknowledged = device->read(segment.bytes.data(), segment.bytes.size());
    } else {
      acknowledged = device->write(segment.bytes.data(), segment.bytes.size());
    }
    if (!acknowledged) break;
    if (std::find(addressed.begin(), addressed.end(), device) == addressed.end()) addressed.push_back(device);
  }
  // A failed transfer is always stopped; a complete one is left open if the caller did not ask for
  // a stop, and can be ended later with stop().
  if (stop || done < segments.size())
    for (const auto& device : addressed) device->stop();
  return done;
}

void I2cBus::stop(unsigned bus, const std::vector<unsigned>& addresses) {
  std::lock_guard<std::mutex> bus_lock(bus_mutex(bus));
  std::vector<std::shared_ptr<I2CDevice>> stopped;
  for (unsigned address : addresses) {
    std::shared_ptr<I2CDevice> device = device_at(bus, address);
    // A device attached at several addresses is stopped once, not once per address.
    if (!device || std::find(stopped.begin(), stopped.end(), device) != stopped.end()) continue;
    device->stop();
    stopped.push_back(device);
  }
}

void I2cBus::set_bus_lines(unsigned sda, unsigned scl, unsigned bus) {
  std::lock_guard<std::mutex> lock(mutex_);
  line_buses_[{sda, scl}] = bus;
}

unsigned I2cBus::bus_on_lines(unsigned sda, unsigned scl) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = line_buses_.find({sda, scl});
  // Line pairs nobody has set belong to bus 1.
  return it == line_buses_.end() ? 1 : it->second;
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
  // Frees the handles only; attached devices and line settings remain.
  slots_.fill({});
}

}  // namespace pigd::sim
