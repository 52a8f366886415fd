// The board's bit-banged SPI buses: each chip-select line opened by BSPIO
// with its bus (MISO, MOSI, SCLK), speed and flags, the modes its lines had
// before, and when each bus is free again. Its lock is taken before the
// board's: the callbacks of open and close run under it and change the lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>

#include "board_clock.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

class BbSpiBuses {
 public:
  static constexpr unsigned kLines = 32;

  struct Select {
    bool open = false;
    unsigned miso = 0, mosi = 0, sclk = 0;
    unsigned baud = 0;
    uint32_t flags = 0;
    unsigned saved_mode = 0;
  };
  // The modes of a chip select's lines before it was opened; those of the
  // bus lines count only for the first chip select on a bus.
  struct SavedModes {
    unsigned cs = 0, miso = 0, mosi = 0, sclk = 0;
  };

  explicit BbSpiBuses(BoardClock& clock) : clock_(clock) {}

  // Opens chip select `cs` (lines below kLines) on the bus of `select`:
  // wire::kGpioInUse when a line is taken, is named twice, or the bus lines
  // are those of another bus. `take_lines(new_bus, saved)` fills in the
  // lines' modes and takes them; the bus lines only when `new_bus`.
  template <class TakeLines>
  int open(unsigned cs, Select select, TakeLines take_lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_use(cs)) return wire::kGpioInUse;
    const unsigned lines[] = {cs, select.miso, select.mosi, select.sclk};
    for (unsigned i = 0; i < 4; ++i)
      for (unsigned j = i + 1; j < 4; ++j)
        if (lines[i] == lines[j]) return wire::kGpioInUse;
    const bool new_bus = !in_use(select.miso) && !in_use(select.mosi) && !in_use(select.sclk);
    if (!new_bus && !is_bus(select)) return wire::kGpioInUse;
    SavedModes saved;
    take_lines(new_bus, saved);
    select.open = true;
    select.saved_mode = saved.cs;
    selects_[cs] = select;
    if (new_bus) {
      bus_lines_[select.miso] = {true, saved.miso, 0};
      bus_lines_[select.mosi] = {true, saved.mosi, 0};
      bus_lines_[select.sclk] = {true, saved.sclk, 0};
    }
    return 0;
  }

  // Closes chip select `cs` (below kLines; wire::kNotSpiGpio if it is not
  // open), calling `give_back(gpio, mode)` for it and, when it was the bus's
  // last, for the bus lines.
  template <class GiveBack>
  int close(unsigned cs, GiveBack give_back) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!selects_[cs].open) return wire::kNotSpiGpio;
    const Select closed = selects_[cs];
    selects_[cs] = {};
    give_back(cs, closed.saved_mode);
    const bool last = std::none_of(selects_.begin(), selects_.end(),
                                   [&](const Select& s) { return s.open && s.sclk == closed.sclk; });
    if (!last) return 0;
    for (unsigned gpio : {closed.miso, closed.mosi, closed.sclk}) {
      const unsigned mode = bus_lines_[gpio].saved_mode;
      bus_lines_[gpio] = {};
      give_back(gpio, mode);
    }
    return 0;
  }

  // Books the bus of chip select `cs` (below kLines) for `count` bytes: they
  // follow the bus's transfer before. Gives the select and the start, or
  // wire::kNotSpiGpio / wire::kBadPointer (no bytes).
  int book_transfer(unsigned cs, size_t count, Select& select, uint64_t& start_us);

  // Every chip select closed.
  void close_all();

 private:
  struct BusLine {
    bool used = false;
    unsigned saved_mode = 0;
    uint64_t free_at_us = 0;  // on the bus's SCLK: when its last transfer ends
  };

  bool in_use(unsigned gpio) const { return selects_[gpio].open || bus_lines_[gpio].used; }
  // Whether an open chip select has the very same three bus lines.
  bool is_bus(const Select& select) const;

  BoardClock& clock_;
  std::mutex mutex_;
  std::array<Select, kLines> selects_{};
  std::array<BusLine, kLines> bus_lines_{};
};

}  // namespace pigd::sim
