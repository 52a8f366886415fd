#include "edge_meter.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

// A wave counts as stopped once no edge came for this many periods (and at
// least kQuietUs): a late timer thread must not make a running PWM look idle.
constexpr uint32_t kQuietPeriods = 3;
constexpr uint32_t kQuietUs = 250000;

}  // namespace

EdgeMeter::EdgeMeter(Board& board, unsigned line) : board_(board), line_(line) {
  listener_ = board_.listeners().add_level_listener([this](unsigned gpio, unsigned level, uint32_t tick) {
    if (gpio == line_) seen(level, tick);
  });
}

EdgeMeter::~EdgeMeter() { board_.listeners().remove_level_listener(listener_); }

void EdgeMeter::seen(unsigned level, uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  edges_[0] = edges_[1];
  edges_[1] = edges_[2];
  edges_[2] = {tick, level};
  count_ = std::min(count_ + 1, 3u);
}

EdgeMeter::Wave EdgeMeter::wave() const {
  Edge e[3];
  unsigned count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::copy(edges_, edges_ + 3, e);
    count = count_;
  }
  Wave wave;
  if (count >= 2 && e[2].level == 0 && e[1].level == 1) wave.last_high_us = e[2].tick - e[1].tick;
  if (count < 3) return wave;
  // The period from the first edge to the third, whichever way they go.
  const uint32_t period = e[2].tick - e[0].tick;
  const uint32_t high = e[2].level == 1 ? e[1].tick - e[0].tick : e[2].tick - e[1].tick;
  if (period == 0 || period > kLongestPeriodUs) return wave;
  const uint32_t quiet = board_.system().tick() - e[2].tick;
  if (quiet > std::max(kQuietPeriods * period, kQuietUs)) return wave;
  wave.repeating = true;
  wave.period_us = period;
  wave.high_us = high;
  return wave;
}

}  // namespace pigd::sim
