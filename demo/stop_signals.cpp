#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int StopSignals::wait(std::chrono::milliseconds timeout) const {
  const sigset_t set = stop_set();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec interval{static_cast<time_t>(seconds.count()),
                          static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  // An interruption by another signal counts as time passed: the caller
  // comes back to wait again soon enough.
  const int taken = sigtimedwait(&set, nullptr, &interval);
  return taken > 0 ? taken : 0;
}
