// The board's bit-banged SPI buses: each chip-select line opened by BSPIO
// with its bus (MISO, MOSI, SCLK), speed and flags, and the modes its lines
// had before. Board's bit-bang SPI members (board_bb_spi.cpp) hold `mutex`
// while they use it, taking it before the board's lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace pigd::sim {

struct BbSpiBuses {
  static constexpr unsigned kLines = 32;

  struct Select {
    bool open = false;
    unsigned miso = 0, mosi = 0, sclk = 0;
    unsigned baud = 0;
    uint32_t flags = 0;
    unsigned saved_mode = 0;
  };
  // What a bus line (MISO, MOSI or SCLK) of an open bus was before.
  struct BusLine {
    bool used = false;
    unsigned saved_mode = 0;
    uint64_t free_at_us = 0;  // on the bus's SCLK: when its last transfer ends
  };

  void close_all() {
    selects = {};
    bus_lines = {};
  }

  std::mutex mutex;
  std::array<Select, kLines> selects{};
  std::array<BusLine, kLines> bus_lines{};
};

}  // namespace pigd::sim
