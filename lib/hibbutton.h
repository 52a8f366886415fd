/// @file
/// The push button.
#pragma once

#include "hibnodein.h"

/// A push button: a contact to ground on one input line with its pull-up on.
/// Every press the daemon reports flips the boolean state, and every change of
/// the state is announced through `state_changed`.
///
/// Wiring: the button between the line and ground; init() switches the pull-up
/// on. Only presses (falling edges) are reported, after the level has been
/// steady for 500 µs: there is no release event, and the state says "pressed
/// an odd number of times", not "held down".
///
/// Signal: hibState::state_changed carries the new state (bool), emitted on
/// the daemon client library's callback thread.
///
/// Example: `examples/button`.
class hibButton : public hibNodeIn {
 public:
  /// An unbound button: no daemon call, no reports until init.
  hibButton();
  /// A button on the Broadcom line @p pin_number: init() with it.
  explicit hibButton(hibrix::bcm_t pin_number);
  /// Cancels the line's reports first, waiting for one in flight.
  ~hibButton() override;

  /// Stores the state and emits state_changed, only when it differs.
  void change_state(bool new_state) override;
  /// A reported press (falling edge): flips the state, whatever pin and level.
  void trigger(hibrix::bcm_t pin_number, unsigned level) override;

  /// Binds the line: input with pull-up, falling edges reported to this
  /// button, 500 µs glitch filter.
  void init(hibrix::bcm_t pin_number);
};
