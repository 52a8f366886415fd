/*
 * Blocks SIGINT, SIGTERM and SIGHUP so that wait() can take one with sigwait; threads inherit the
 * mask, so construct it before starting any.
 */
#include "pigd/stop_signals.hpp"

#include <pthread.h>

namespace pigd {

StopSignals::StopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  sigaddset(&stop_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
  signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void StopSignals::wait() const {
  int received = 0;
  while (sigwait(&stop_, &received) != 0) {
  }
}

}  // namespace pigd
