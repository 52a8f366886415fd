// The header lines' level changes as the page draws them: a listener keeps
// the latest changes of each line in a ring, and a reader takes what came
// since its last look, or, for a line whose edges come faster than a page can
// draw, its rate and duty instead.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "board_view.hpp"

namespace pigsim {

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
  struct Line {
    std::vector<Change> ring = std::vector<Change>(kRingSize);
    uint64_t count = 0;  // changes ever
  };
  void add(unsigned gpio, unsigned level, uint32_t tick);

  BoardView& view_;
  int listener_ = -1;
  mutable std::mutex mutex_;
  std::array<Line, kHeaderLines> lines_;
};

}  // namespace pigsim
