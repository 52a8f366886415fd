// A daemon's stop signals, SIGINT, SIGTERM and SIGHUP, blocked while this
// lives, and SIGPIPE ignored (a write to a closed connection is an error,
// not the end). Made before any thread starts, so every thread inherits the
// mask and the one that waits alone takes them.
#pragma once

#include <signal.h>

namespace pigd {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();  // the mask from before
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Returns when one of them comes.
  void wait() const;

 private:
  sigset_t stop_{};
  sigset_t previous_{};
};

}  // namespace pigd
