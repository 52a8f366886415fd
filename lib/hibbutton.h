// A push button: a contact to ground on one input line with its pull-up on.
// Every press the daemon reports flips the boolean state, and every change of
// the state is announced through `state_changed`.
#pragma once

#include "hibnodein.h"

class hibButton : public hibNodeIn {
 public:
  // An unbound button: no daemon call, no reports until init.
  hibButton();
  explicit hibButton(hibrix::bcm_t pin_number);
  ~hibButton() override;

  // Stores the state and emits state_changed, only when it differs.
  void change_state(bool new_state) override;
  // A reported press (falling edge): flips the state, whatever pin and level.
  void trigger(hibrix::bcm_t pin_number, unsigned level) override;

  // Input with pull-up, falling edges reported to this button, 500 µs glitch filter.
  void init(hibrix::bcm_t pin_number);
};
