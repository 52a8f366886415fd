#include "hibbutton.h"

hibButton::hibButton() = default;

hibButton::hibButton(hibrix::bcm_t pin_number) { init(pin_number); }

hibButton::~hibButton() {
  // Before the state and its signal go, and with them what trigger uses.
  pin.cancel_reports();
}

void hibButton::init(hibrix::bcm_t pin_number) {
  pin.init(pin_number, hibrix::PUD_UP);
  pin.set_callback(this, hibrix::EDGE_FALLING);
  // Contact bounce shorter than this never reaches trigger.
  pin.set_glitch_filter(500);
}

void hibButton::trigger(hibrix::bcm_t, unsigned) { change_state(!state()); }

void hibButton::change_state(bool new_state) {
  if (new_state == state()) return;
  set_state(new_state);
  state_changed(new_state);
}
