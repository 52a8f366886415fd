/*
 * Turns changes of a stored state into pin writes.
 */
#include "hibnodeout.h"

hibNodeOut::hibNodeOut(hibrix::bcm_t bcm, hibrix::pud_t pud) : hibNode(), hibState(false), pin(bcm, pud) {}

void hibNodeOut::change_state(bool new_state) {
  // The state starts false, so a first change_state(false) writes no level.
  if (new_state == state()) return;
  set_state(new_state);
  pin.set_level(state() ? 1 : 0);
}
