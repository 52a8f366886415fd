// A buzzer that sounds while its output pin is high.
#pragma once

#include "hibnodeout.h"

class hibBuzzer : public hibNodeOut {
 public:
  explicit hibBuzzer(hibrix::bcm_t bcm);

  // Sounds for on_ms, then stays silent for pause_ms, on the caller's thread;
  // returns when the pause is over. A time of 0 or less sleeps nothing. Writes
  // the pin directly and leaves the state as it was.
  void buzz(int on_ms, int pause_ms);
};
