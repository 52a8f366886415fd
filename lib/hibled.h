// An LED on one output pin: switched by its state, or lit once for a while by
// blink on a worker thread of its own.
#pragma once

#include "hibnodeout.h"

class hibLED : public hibNodeOut {
 public:
  explicit hibLED(hibrix::bcm_t bcm);

  // Lights the LED for on_ms milliseconds (none when 0 or negative) on a
  // detached worker and returns at once. The pulse writes the pin directly:
  // it ends with the pin low and leaves the state as it was. The second
  // argument has no effect. The LED must outlive the pulse.
  void blink(int on_ms, int unused);
};
