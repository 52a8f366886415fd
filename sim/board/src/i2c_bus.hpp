// The board's I2C buses: which exist, the devices attached at their
// addresses, the daemon's 512 handles, the 100 kHz bus's timing, and which
// pair of lines reaches which bus's devices by bit-banging. It has its own
// lock; a device's segments run without it, under the lock of their bus
// (one transaction at a time on a bus, as on a real one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pigsim/i2c_device.hpp"

namespace pigd::sim {

class I2cBus {
 public:
  static constexpr unsigned kHandles = 512;

  void set_buses(std::vector<unsigned> buses);
  void attach(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device);
  void detach(unsigned bus, unsigned address);
  bool attached(unsigned bus, unsigned address) const;
  int open(unsigned bus, unsigned address, unsigned flags);
  int close(unsigned handle);
  int write_device(unsigned handle, const uint8_t* data, size_t count);
  // The bus and address of an open handle: 0, or -25.
  int target(unsigned handle, unsigned& bus, unsigned& address) const;
  // Carries `segments` on `bus` as one transaction: repeated starts between
  // them, and a stop after the last when `stop` is set or a segment failed.
  // Each segment takes (bytes + 1) * byte_us (only the address byte when
  // nobody is there); byte_us 0 is an untimed bus. Returns how many segments
  // went through: segments.size(), or the index of the first one that no
  // device acknowledged.
  size_t transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us);
  // The stop condition alone, to the devices at `addresses` (a bit-banged
  // transaction's segments go one at a time).
  void stop(unsigned bus, const std::vector<unsigned>& addresses);
  // Bit-banging on SDA and SCL reaches the devices of `bus`. Pairs not set
  // reach bus 1, the header's bus.
  void set_bus_lines(unsigned sda, unsigned scl, unsigned bus);
  unsigned bus_on_lines(unsigned sda, unsigned scl) const;
  void set_timing(bool on);
  bool timing() const;
  int open_handles() const;
  // Every handle closed; buses, devices and timing stay.
  void close_all();

 private:
  struct Slot {
    bool open = false;
    unsigned bus = 0;
    unsigned address = 0;
  };

  std::shared_ptr<I2CDevice> device_at(unsigned bus, unsigned address) const;
  std::mutex& bus_mutex(unsigned bus);

  mutable std::mutex mutex_;
  std::map<unsigned, std::mutex> bus_mutexes_;  // nodes never move; made under mutex_
  std::map<std::pair<unsigned, unsigned>, unsigned> line_buses_;
  std::vector<unsigned> buses_{1};
  std::map<std::pair<unsigned, unsigned>, std::shared_ptr<I2CDevice>> devices_;
  std::array<Slot, kHandles> slots_;
  bool timing_ = false;
};

}  // namespace pigd::sim
