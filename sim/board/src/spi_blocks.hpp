// The board's two SPI blocks (main and auxiliary): the daemon's 32 handles,
// each block's pins as they were before its first open, when its bus is
// free again, and the devices on the main block's chip enables. Board's SPI
// members (board_spi.cpp) hold `mutex` while they use it, taking it before
// the board's lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "pigsim/spi_device.hpp"

namespace pigd::sim {

struct SpiBlocks {
  static constexpr unsigned kHandles = 32;
  // Pin roles, in the order of Block::saved_modes.
  enum Pin { kCe0, kCe1, kCe2, kMiso, kMosi, kSclk, kPins };

  struct Handle {
    bool open = false;
    bool aux = false;
    unsigned channel = 0;
    unsigned baud = 0;
    uint32_t flags = 0;
  };
  struct Block {
    uint32_t first_flags = 0;  // the first open's: which chip enables the block took
    std::array<unsigned, kPins> saved_modes{};
    uint64_t free_at_us = 0;  // board time when the last transfer on the bus ends
  };

  unsigned users(bool aux) const {
    unsigned count = 0;
    for (const Handle& handle : handles) count += handle.open && handle.aux == aux;
    return count;
  }
  // Every handle closed; the devices stay.
  void close_all() {
    handles = {};
    blocks = {};
  }

  std::mutex mutex;
  std::array<Handle, kHandles> handles{};
  std::array<Block, 2> blocks{};  // [0] main, [1] auxiliary
  std::map<unsigned, std::shared_ptr<SpiDevice>> devices;  // by main chip enable
};

}  // namespace pigd::sim
