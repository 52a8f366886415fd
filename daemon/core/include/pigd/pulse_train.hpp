// A regular two-level output (software PWM, servo pulses, a hardware PWM
// channel or clock) that knows its next edge at any time, so the backend makes
// its edges one at a time on its timeline, each exactly when due, instead of
// scheduling every edge ahead.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace pigd {

// High for `high` of every `period`, both in units of 1/`den` µs, rising at
// origin + k * period for k = 0, 1, ... Edge times are rounded down to whole
// microseconds, so a period that is no whole number of microseconds keeps its
// average exactly. high == 0 is always low, high >= period always high.
struct Waveform {
  uint64_t origin_us = 0;
  uint64_t period = 1;
  uint64_t high = 0;
  uint64_t den = 1;

  uint64_t rise_us(uint64_t k) const { return origin_us + k * period / den; }
  uint64_t fall_us(uint64_t k) const { return origin_us + (k * period + high) / den; }
  // The first period whose rise is at or after `us`.
  uint64_t first_period_from(uint64_t us) const;
  bool operator==(const Waveform& o) const {
    return origin_us == o.origin_us && period == o.period && high == o.high && den == o.den;
  }
};

class PulseTrain {
 public:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  // From `now_us` on the output follows `wave`. A train already running ends
  // its current period first (the new waveform takes over at what would have
  // been its next rise); a stopped one starts at the waveform's first rise at
  // or after now. `level` is what the output shows now.
  void set(const Waveform& wave, uint64_t now_us, unsigned level);
  void stop() { running_ = false, pending_.reset(), next_us_ = kNever; }
  bool running() const { return running_; }
  unsigned level() const { return level_; }
  uint64_t next_edge_us() const { return next_us_; }
  unsigned next_level() const { return next_level_; }
  // The edge at next_edge_us() happened: works out the one after it.
  void take_edge();

 private:
  enum class Phase { kRise, kFall };
  // Finds the next change of level at or after the cursor.
  void find_next();
  void emit(uint64_t at_us, unsigned level, uint64_t k_after, Phase phase_after);
  void switch_over();

  bool running_ = false;
  Waveform wave_;
  std::optional<Waveform> pending_;
  uint64_t switch_us_ = 0;
  uint64_t k_ = 0;
  Phase phase_ = Phase::kRise;
  unsigned level_ = 0;
  uint64_t next_us_ = kNever;
  unsigned next_level_ = 0;
  uint64_t after_k_ = 0;  // the cursor once the next edge happened
  Phase after_phase_ = Phase::kRise;
};

}  // namespace pigd
