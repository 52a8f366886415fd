// What a part at an output line makes of the edges it sees there: the last
// full period of a repeating waveform (software PWM, a tone, servo pulses)
// and whether the line still repeats it.
#pragma once

#include <cstdint>
#include <mutex>

#include "pigsim/board.hpp"

namespace pigd::sim {

class EdgeMeter {
 public:
  struct Wave {
    bool repeating = false;  // edges keep coming at the last period's pace
    uint32_t period_us = 0;  // rise to rise
    uint32_t high_us = 0;    // the high part of that period
    uint32_t last_high_us = 0;  // the last complete high pulse (0: none yet)
  };
  // Waves slower than this are taken for a line switched by hand, not a
  // waveform.
  static constexpr uint32_t kLongestPeriodUs = 100000;

  EdgeMeter(Board& board, unsigned line);
  ~EdgeMeter();
  EdgeMeter(const EdgeMeter&) = delete;
  EdgeMeter& operator=(const EdgeMeter&) = delete;

  Wave wave() const;

 private:
  struct Edge {
    uint32_t tick;
    unsigned level;
  };
  void seen(unsigned level, uint32_t tick);

  Board& board_;
  unsigned line_;
  int listener_ = -1;
  mutable std::mutex mutex_;
  Edge edges_[3] = {};  // the latest last
  unsigned count_ = 0;  // edges seen, up to 3
};

}  // namespace pigd::sim
