// The receiver of pin edges: the daemon's edge reports for a pin reach the
// object registered for it through this interface.
#pragma once

#include "libhibrix.h"

class hibCall {
 public:
  // Called once per reported edge on the daemon client library's callback
  // thread. `level` is 0 or 1, or 2 when the line did not change within its
  // watchdog time.
  virtual void trigger(hibrix::bcm_t pin, unsigned level) = 0;

 protected:
  // Receivers are never destroyed through a hibCall pointer.
  ~hibCall() = default;
};
