/// @file
/// The buzzer.
#pragma once

#include "hibnodeout.h"

/// A buzzer that sounds while its output pin is high (an active buzzer, with
/// an oscillator of its own).
///
/// Wiring: the line to the buzzer's + lead, its - lead to ground (through a
/// transistor for one that draws more than a few milliamperes). The line is an
/// output with no pull. hibNodeOut::change_state() switches it on and off for
/// as long as the caller likes.
///
/// Example: `examples/buzzer`.
class hibBuzzer : public hibNodeOut {
 public:
  /// Makes the Broadcom line @p bcm an output with no pull; writes no level.
  explicit hibBuzzer(hibrix::bcm_t bcm);

  /// Sounds for on_ms, then stays silent for pause_ms, on the caller's thread;
  /// returns when the pause is over. A time of 0 or less sleeps nothing. Writes
  /// the pin directly and leaves the state as it was.
  /// @param on_ms how long it sounds, in milliseconds
  /// @param pause_ms the silence after it, in milliseconds
  void buzz(int on_ms, int pause_ms);
};
