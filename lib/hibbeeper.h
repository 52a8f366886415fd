/// @file
/// The beeper: a passive sounder on one output line, fed a square wave made in software.
#pragma once

#include <vector>

#include "hibnodeout.h"
#include "hibworkers.h"

/// A sounder on one output pin, driven by a square wave made in software:
/// tones and tunes play on detached worker threads.
///
/// Wiring: the line to the sounder's + lead, its - lead to ground (through a
/// transistor for a loud one). The line is an output with no pull.
///
/// The half period is a whole number of milliseconds, so a tone sounds at
/// 1000 / (2 × half_period_ms()) Hz rather than at the frequency asked for:
/// 440 Hz gives 500 Hz (less the time of the level writes), and above 500 Hz
/// the line toggles as fast as the writes allow. The inherited state
/// (hibNodeOut::change_state()) still switches the line steadily high or low;
/// tones write the line directly and leave the state alone.
///
/// Example: `examples/beeper`.
class hibBeeper : public hibNodeOut {
 public:
  /// Makes the Broadcom line @p bcm an output with no pull; writes no level.
  explicit hibBeeper(hibrix::bcm_t bcm);

  /// Ends the tones under way (the line is left low) and waits for them.
  ~hibBeeper() override;

  /// Plays one tone on a detached worker and returns at once (wait() waits
  /// for its end): cycle_count()
  /// periods of high then low, each level held for half_period_ms(). A tone
  /// with a frequency or duration that is not a positive finite number (0,
  /// negative, NaN, infinite) plays nothing. Destroying the beeper cuts its
  /// tones short.
  /// @param frequency_hz the frequency asked for, in hertz
  /// @param duration_s the tone's length, in seconds
  void play_tone(double frequency_hz, double duration_s);
  /// Starts one tone per index, all at once (they sound together). With lists
  /// of unequal length the tune ends with the shorter list.
  /// @param frequencies_hz the tones' frequencies, in hertz
  /// @param durations_s the tones' lengths, in seconds
  void play_tune(std::vector<double> frequencies_hz, std::vector<double> durations_s);
  /// Waits until every tone under way has played to its end (at once when
  /// none plays): for a melody, play_tone() then wait() for each note, so
  /// that the next starts only once the line is free.
  void wait();

  /// The periods a tone plays: frequency × duration truncated toward zero
  /// (at most INT_MAX); 0 unless both are positive and finite.
  static int cycle_count(double frequency_hz, double duration_s);
  /// How long each level of a tone lasts: 1 / (2 × frequency) in whole
  /// milliseconds, truncated; 0 unless the frequency is positive and finite.
  /// Above 500 Hz it is 0: the pin toggles as fast as the level writes allow.
  static int half_period_ms(double frequency_hz);

 private:
  hibWorkers tones;  // last, so it goes first: the tones end while the pin is still there
};
