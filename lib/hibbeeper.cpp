/*
 * Turns a frequency and a duration into a number of periods and a whole-millisecond half period,
 * then has a worker toggle the pin by them. Tones share one worker group, through which they are
 * started, slept, cut short and awaited. Overlapping tones write the same line.
 */
#include "hibbeeper.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Truncates toward zero, saturating where an int cannot hold the value.
int truncate_to_int(double x) { return x >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(x); }

// Written so that NaN fails the test too.
bool positive_and_finite(double x) { return x > 0.0 && std::isfinite(x); }

}  // namespace

hibBeeper::hibBeeper(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

hibBeeper::~hibBeeper() = default;

int hibBeeper::cycle_count(double frequency_hz, double duration_s) {
  if (!(positive_and_finite(frequency_hz) && positive_and_finite(duration_s))) return 0;
  return truncate_to_int(frequency_hz * duration_s);
}

int hibBeeper::half_period_ms(double frequency_hz) {
  if (!positive_and_finite(frequency_hz)) return 0;
  // 440 Hz gives 1.136 ms, so 1; a tiny frequency whose quotient overflows gives INT_MAX.
  return truncate_to_int((1.0 / (frequency_hz + frequency_hz)) * 1000.0);
}

void hibBeeper::play_tone(double frequency_hz, double duration_s) {
  // The count ignores the rounding of the half period: 440 Hz for 1 s plays 440 periods of 2 ms,
  // about 0.88 s.
  const int cycles = cycle_count(frequency_hz, duration_s);
  const int half_period = half_period_ms(frequency_hz);
  if (cycles == 0) return;
  tones.start([cycles, beeper = this, half_period] {
    for (int i = 0; i < cycles; ++i) {
      beeper->pin.set_level(1);
      const bool going_on = beeper->tones.sleep_millis(half_period);
      // Comes before the test of going_on, so that a tone cut short while high still leaves the
      // line low.
      beeper->pin.set_level(0);
      if (!going_on || !beeper->tones.sleep_millis(half_period)) return;
    }
  });
}

void hibBeeper::play_tune(std::vector<double> frequencies_hz, std::vector<double> durations_s) {
  const size_t count = std::min(frequencies_hz.size(), durations_s.size());
  for (size_t i = 0; i < count; ++i) play_tone(frequencies_hz[i], durations_s[i]);
}

void hibBeeper::wait() { tones.wait_all(); }
