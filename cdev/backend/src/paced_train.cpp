#include "paced_train.hpp"

#include <algorithm>

#include "pigd/pwm_tables.hpp"

namespace pigd::cdev {

void PacedTrain::set(const Waveform& wave, uint64_t now_us, unsigned level) {
  if (!train_.running()) not_before_us_ = 0;
  wave_ = wave;
  train_.set(wave, now_us, level);
}

void PacedTrain::stop() {
  train_.stop();
  not_before_us_ = 0;
}

uint64_t PacedTrain::due_us() const {
  const uint64_t nominal = train_.next_edge_us();
  return nominal == PulseTrain::kNever ? nominal : std::max(nominal, not_before_us_);
}

bool PacedTrain::skip_if_behind(uint64_t now_us, uint64_t max_lag_us) {
  const uint64_t nominal = train_.next_edge_us();
  if (nominal == PulseTrain::kNever || train_.next_level() != 1 || now_us - std::min(now_us, nominal) <= max_lag_us)
    return false;
  train_.stop();
  train_.set(wave_, now_us, 0);
  return true;
}

void PacedTrain::made(uint64_t made_us) {
  const uint64_t nominal = train_.next_edge_us();
  const unsigned level = train_.next_level();
  train_.take_edge();
  const uint64_t next = train_.next_edge_us();
  if (next == PulseTrain::kNever) {
    not_before_us_ = 0;
    return;
  }
  // A high keeps its whole width from when its rise was made; the low after
  // it may shrink, as the next rise is due on the schedule.
  const uint64_t width = next - std::min(next, nominal);
  not_before_us_ = made_us + (level ? width : std::min<uint64_t>(width, pwm_tables::kSampleUs));
}

}  // namespace pigd::cdev
