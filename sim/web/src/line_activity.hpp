// The header lines' level changes as the page draws them: a listener keeps
// the latest changes of each line in a ring, and a reader takes what came
// since its last look, or, for a line whose edges come faster than a page can
// draw, its rate and duty instead. The listener takes no lock: it runs for
// every edge the board makes, on the thread that makes it, and a reader that
// held it up would hold the board up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "board_view.hpp"

namespace pigd::sim {

class LineActivity {
 public:
  struct Change {
    uint32_t tick;
    unsigned level;
  };
  struct News {
    unsigned gpio = 0;
    std::vector<Change> changes;  // in time order, when not `fast`
    bool fast = false;
    double rate_hz = 0;  // edges a second over the latest changes
    double duty = 0;     // the share of that time spent high, 0-1
  };
  using Cursors = std::array<uint64_t, kHeaderLines>;

  static constexpr size_t kRingSize = 4096;
  static constexpr size_t kMeasuredChanges = 256;

  explicit LineActivity(BoardView& view);
  ~LineActivity();
  LineActivity(const LineActivity&) = delete;
  LineActivity& operator=(const LineActivity&) = delete;

  // What changed after the cursors (counts of changes seen), for the lines
  // that changed; moves the cursors. A line with more than `max_changes`
  // new ones is `fast`.
  std::vector<News> news_since(Cursors& cursors, size_t max_changes) const;
  // Cursors at the present, for a reader that starts now.
  Cursors cursors_now() const;

  // The waveform at a line from its last three changes: repeating while the
  // last came within two periods of `now_tick`.
  struct Wave {
    bool repeating = false;
    uint32_t period_us = 0;
    uint32_t high_us = 0;  // of the last period
  };
  Wave wave(unsigned gpio, uint32_t now_tick) const;
  // The level after the latest change seen (0 before any).
  unsigned level(unsigned gpio) const;

 private:
  // One writer (the listener's calls come one at a time); a slot holds a
  // change as tick << 1 | level, and `count` says how many were ever written.
  struct Line {
    std::unique_ptr<std::atomic<uint64_t>[]> ring{new std::atomic<uint64_t>[kRingSize]};
    std::atomic<uint64_t> count{0};
  };
  void add(unsigned gpio, unsigned level, uint32_t tick);
  // Changes [from, count) of a line as far as the ring still holds them whole.
  std::vector<Change> read(const Line& line, uint64_t from, uint64_t& count) const;

  BoardView& view_;
  int listener_ = -1;
  std::array<Line, kHeaderLines> lines_;
};

}  // namespace pigd::sim
