// The board's I2C buses: which exist, the devices attached at their
// addresses, the daemon's 512 handles, and the 100 kHz bus's timing. It has
// its own lock; a device's write runs without it.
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

namespace pigsim {

class I2cBus {
 public:
  static constexpr unsigned kHandles = 512;

  void set_buses(std::vector<unsigned> buses);
  void attach(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device);
  void detach(unsigned bus, unsigned address);
  int open(unsigned bus, unsigned address, unsigned flags);
  int close(unsigned handle);
  int write_device(unsigned handle, const uint8_t* data, size_t count);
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

  mutable std::mutex mutex_;
  std::vector<unsigned> buses_{1};
  std::map<std::pair<unsigned, unsigned>, std::shared_ptr<I2CDevice>> devices_;
  std::array<Slot, kHandles> slots_;
  bool timing_ = false;
};

}  // namespace pigsim
