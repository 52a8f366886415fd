/// @file
/// The receiver interface for pin edges.
#pragma once

#include "libhibrix.h"

/// The receiver of pin edges: the daemon's edge reports for a pin reach the
/// object registered for it (hibPin::set_callback()) through this interface.
class hibCall {
 public:
  /// Called once per reported edge on the daemon client library's callback
  /// thread. `level` is 0 or 1, or 2 when the line did not change within its
  /// watchdog time.
  /// @param pin the line that changed (Broadcom number)
  /// @param level the level it changed to
  virtual void trigger(hibrix::bcm_t pin, unsigned level) = 0;

 protected:
  /// Receivers are never destroyed through a hibCall pointer.
  ~hibCall() = default;
};
