#include "pigd/pulse_train.hpp"

#include <algorithm>

namespace pigd {

namespace {
// A waveform whose periods round to no edges at all (a high time below a
// microsecond, say) is given up on after this many periods: it shows steady.
constexpr int kMaxEmptyPeriods = 1000;
}  // namespace

uint64_t Waveform::first_period_from(uint64_t us) const {
  if (us <= origin_us) return 0;
  uint64_t k = ((us - origin_us) * den + period - 1) / period;
  while (k > 0 && rise_us(k - 1) >= us) --k;
  while (rise_us(k) < us) ++k;
  return k;
}

void PulseTrain::set(const Waveform& wave, uint64_t now_us, unsigned level) {
  level_ = level;
  if (running_) {
    if (!pending_ && wave == wave_) return;
    pending_ = wave;
    switch_us_ = std::max(now_us, phase_ == Phase::kRise ? wave_.rise_us(k_) : wave_.rise_us(k_ + 1));
  } else {
    running_ = true;
    pending_.reset();
    wave_ = wave;
    k_ = wave.first_period_from(now_us);
    phase_ = Phase::kRise;
    // A line already high (written high before) falls at the end of this
    // period's high time, or at once if that has passed.
    if (level_ && k_ > 0 && wave.fall_us(k_ - 1) > now_us && wave.high < wave.period) {
      --k_;
      phase_ = Phase::kFall;
    } else if (level_ && wave.rise_us(k_) > now_us && wave.high < wave.period) {
      emit(now_us, 0, k_, Phase::kRise);
      return;
    }
  }
  find_next();
}

void PulseTrain::take_edge() {
  if (next_us_ == kNever) return;
  level_ = next_level_;
  k_ = after_k_;
  phase_ = after_phase_;
  find_next();
}

void PulseTrain::emit(uint64_t at_us, unsigned level, uint64_t k_after, Phase phase_after) {
  next_us_ = at_us;
  next_level_ = level;
  after_k_ = k_after;
  after_phase_ = phase_after;
}

void PulseTrain::switch_over() {
  wave_ = *pending_;
  pending_.reset();
  k_ = wave_.first_period_from(switch_us_);
  phase_ = Phase::kRise;
}

void PulseTrain::find_next() {
  next_us_ = kNever;
  if (!running_) return;
  int empty = 0;
  for (;;) {
    const uint64_t at = phase_ == Phase::kRise ? wave_.rise_us(k_) : wave_.fall_us(k_);
    if (pending_ && at >= switch_us_) {
      switch_over();
      // A period that ended high ends at the switch unless the new one rises.
      if (level_ && (wave_.high == 0 || wave_.rise_us(k_) > switch_us_)) {
        emit(switch_us_, 0, k_, Phase::kRise);
        return;
      }
      continue;
    }
    const bool always_low = wave_.high == 0;
    const bool always_high = wave_.high >= wave_.period;
    bool steady = empty >= kMaxEmptyPeriods;
    if (always_low) {
      if (level_) return emit(at, 0, k_ + 1, Phase::kRise);
      steady = true;
    } else if (always_high) {
      if (!level_) {
        const uint64_t k = phase_ == Phase::kRise ? k_ : k_ + 1;
        return emit(wave_.rise_us(k), 1, k, Phase::kFall);
      }
      steady = true;
    }
    if (steady) {
      if (!pending_) return;
      phase_ = Phase::kRise;
      k_ = wave_.first_period_from(switch_us_);  // a cursor at or past the switch
      continue;
    }
    if (phase_ == Phase::kRise) {
      if (wave_.fall_us(k_) <= wave_.rise_us(k_)) {  // no high time this period
        ++k_;
        ++empty;
        continue;
      }
      if (!level_) return emit(at, 1, k_, Phase::kFall);
      phase_ = Phase::kFall;  // already high
      continue;
    }
    if (wave_.fall_us(k_) >= wave_.rise_us(k_ + 1)) {  // no low time this period
      ++k_;
      phase_ = Phase::kRise;
      ++empty;
      continue;
    }
    if (level_) return emit(at, 0, k_ + 1, Phase::kRise);
    ++k_;  // already low
    phase_ = Phase::kRise;
  }
}

}  // namespace pigd
