/// @file
/// The LED.
#pragma once

#include "hibnodeout.h"
#include "hibworkers.h"

/// An LED on one output pin: switched by its state, or lit once for a while by
/// blink on a worker thread of its own.
///
/// Wiring: the line through a resistor (330 Ω, say) to the LED's anode, its
/// cathode to ground. The line is an output with no pull.
/// hibNodeOut::change_state() writes the line once per change of state;
/// hibState::set_state() stores the state without driving the line.
///
/// Example: `examples/led`.
class hibLED : public hibNodeOut {
 public:
  /// Makes the Broadcom line @p bcm an output with no pull; writes no level.
  explicit hibLED(hibrix::bcm_t bcm);

  /// Ends the pulses under way (each writes the pin low at once) and waits for them.
  ~hibLED() override;

  /// Lights the LED for on_ms milliseconds (none when 0 or negative) on a
  /// detached worker and returns at once. The pulse writes the pin directly:
  /// it ends with the pin low and leaves the state as it was. The second
  /// argument has no effect. Destroying the LED cuts its pulses short.
  /// @param on_ms how long the LED is lit, in milliseconds
  /// @param unused no effect
  void blink(int on_ms, int unused);

 private:
  hibWorkers pulses;  // last, so it goes first: the pulses end while the pin is still there
};
