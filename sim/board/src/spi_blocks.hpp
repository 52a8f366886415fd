// The board's two SPI blocks (main and auxiliary): the daemon's 32 handles,
// each block's pins as they were before its first open, when its bus is
// free again, and the devices on the main block's chip enables. Its lock is
// taken before the board's: the callbacks of open, close and book_transfer
// run under it and may change the lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "board_clock.hpp"
#include "pigd/wire_errors.hpp"
#include "pigsim/spi_device.hpp"

namespace pigd::sim {

class SpiBlocks {
 public:
  static constexpr unsigned kHandles = 32;
  // Pin roles, in the order of SavedModes.
  enum Pin { kCe0, kCe1, kCe2, kMiso, kMosi, kSclk, kPins };
  using SavedModes = std::array<unsigned, kPins>;

  struct Handle {
    bool open = false;
    bool aux = false;
    unsigned channel = 0;
    unsigned baud = 0;
    uint32_t flags = 0;
  };
  // What a transfer learns of its open handle.
  struct Opened {
    Handle handle;
    uint32_t first_flags = 0;  // the block's first open's: which chip enables it took
    std::shared_ptr<SpiDevice> device;
  };

  explicit SpiBlocks(BoardClock& clock) : clock_(clock) {}

  // Put a device on a main chip enable, or take it off; what was there is
  // returned so that it goes after the lock is let go.
  std::shared_ptr<SpiDevice> attach(unsigned channel, std::shared_ptr<SpiDevice> device);
  std::shared_ptr<SpiDevice> detach(unsigned channel);
  // The device on a main chip enable, or null.
  std::shared_ptr<SpiDevice> device_on(unsigned channel) const;

  // Opens `handle` (its `open` is set) on its block and returns its number, or
  // wire::kNoHandle. The block's first open calls `take_pins(saved_modes)`
  // before the check for a free handle, as the daemon does.
  template <class TakePins>
  int open(Handle handle, TakePins take_pins) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users(handle.aux) == 0) {
      Block& block = blocks_[handle.aux];
      block.first_flags = handle.flags;
      take_pins(block.saved_modes);
    }
    auto slot = std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.open; });
    if (slot == handles_.end()) return wire::kNoHandle;
    handle.open = true;
    *slot = handle;
    return int(slot - handles_.begin());
  }

  // Closes a handle (wire::kBadHandle if it is not open). The block's last
  // close calls `give_back(closed, saved_modes)`.
  template <class GiveBack>
  int close(unsigned handle, GiveBack give_back) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!is_open(handle)) return wire::kBadHandle;
    const Handle closed = handles_[handle];
    handles_[handle] = {};
    if (users(closed.aux) == 0) give_back(closed, blocks_[closed.aux].saved_modes);
    return 0;
  }

  // Books the bus for a transfer on `handle`: `plan(opened)` checks and
  // describes it and gives its length in µs, or a code below 0 that is
  // returned as it is; the bus is then taken for that long from now or from
  // the end of the transfer before, whichever is later. Returns 0 with the
  // start in `start_us`, a code, or wire::kBadHandle if it is not open.
  template <class Plan>
  int book_transfer(unsigned handle, Plan plan, uint64_t& start_us) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!is_open(handle)) return wire::kBadHandle;
    const Handle& used = handles_[handle];
    Block& block = blocks_[used.aux];
    const int64_t length_us = plan(Opened{used, block.first_flags, device_for(used)});
    if (length_us < 0) return int(length_us);
    start_us = std::max(clock_.now_us(), block.free_at_us);
    block.free_at_us = start_us + uint64_t(length_us);
    return 0;
  }

  // Every handle closed; the devices stay.
  void close_all();

 private:
  struct Block {
    uint32_t first_flags = 0;
    SavedModes saved_modes{};
    uint64_t free_at_us = 0;  // board time when the last transfer on the bus ends
  };

  bool is_open(unsigned handle) const { return handle < kHandles && handles_[handle].open; }
  unsigned users(bool aux) const;
  std::shared_ptr<SpiDevice> device_for(const Handle& handle) const;

  BoardClock& clock_;
  mutable std::mutex mutex_;
  std::array<Handle, kHandles> handles_{};
  std::array<Block, 2> blocks_{};  // [0] main, [1] auxiliary
  std::map<unsigned, std::shared_ptr<SpiDevice>> devices_;  // by main chip enable
};

}  // namespace pigd::sim
