// A sounder on one output pin, driven by a square wave made in software:
// tones and tunes play on detached worker threads.
#pragma once

#include <vector>

#include "hibnodeout.h"

class hibBeeper : public hibNodeOut {
 public:
  explicit hibBeeper(hibrix::bcm_t bcm);

  // Plays one tone on a detached worker and returns at once: cycle_count
  // periods of high then low, each level held for half_period_ms. A tone
  // with a frequency or duration that is not positive plays nothing. The
  // beeper must outlive its tones.
  void play_tone(double frequency_hz, double duration_s);
  // Starts one tone per index, all at once (they sound together). With lists
  // of unequal length the tune ends with the shorter list.
  void play_tune(std::vector<double> frequencies_hz, std::vector<double> durations_s);

  // frequency x duration truncated toward zero; 0 unless both are positive.
  static int cycle_count(double frequency_hz, double duration_s);
  // 1 / (2 x frequency) in whole milliseconds, truncated; 0 unless the
  // frequency is positive. Above 500 Hz it is 0: the pin toggles as fast as
  // the level writes allow.
  static int half_period_ms(double frequency_hz);
};
