// SIGINT and SIGTERM taken as requests to stop, at a point the program
// chooses: they are blocked in the thread that makes this object and in every
// thread it starts afterwards, and wait() takes them from there. No handler
// runs, so a stop never lands in the middle of a daemon call.
#pragma once

#include <chrono>

class StopSignals {
 public:
  // Make it before any thread is started, so that none of them can take a
  // stop signal instead.
  StopSignals();

  // Waits up to `timeout` for SIGINT or SIGTERM; returns the signal's number,
  // or 0 when the time passed without one.
  int wait(std::chrono::milliseconds timeout) const;
};
