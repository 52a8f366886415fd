// SIGINT and SIGTERM taken as requests to stop, at a point the program
// chooses: they are blocked in the thread that makes this object and in every
// thread it starts afterwards, and a thread of this object's own takes them.
// No handler runs, so a stop never lands in the middle of a daemon call.
//
// From the first stop signal on, the program has kOrderlyStopMillis to end
// by itself, up to the end of the static destruction that stops the daemon
// connection; past that (a daemon call that never returns holds it), it is
// ended with one line, "error: the daemon does not answer", and status 1.
#pragma once

class StopSignals {
 public:
  static constexpr int kOrderlyStopMillis = 1000;

  // Make it before any thread is started, so that none of them can take a
  // stop signal instead.
  StopSignals();

  // Returns once SIGINT or SIGTERM has come (at once, if one came before):
  // the signal's number.
  int wait() const;
};
