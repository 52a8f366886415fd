// The edge events of the watched line requests, read on the thread that
// calls wait(): it polls their files and returns what waits on them, in the
// kernel's order for each line and, among the events waiting at once on
// several lines, in the order of their timestamps. No thread of its own: the
// caller's thread goes from the kernel's descriptors straight to whatever it
// does with an event. The kernel keeps LineRequest::kEventBuffer events a
// line, so a caller held up for a while loses none; if it ever falls further
// behind, the sequence numbers' gap is told as `missed`. (The kernel reads an
// event's level after the edge, in its interrupt thread: when the line
// changed again first, two events in a row carry the same level; edges that
// come within one run of that thread make one event.)
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace pigd::cdev {

struct EdgeEvent {
  unsigned offset = 0;
  bool level = false;           // the level after the edge: true for a rising one
  uint64_t timestamp_ns = 0;    // CLOCK_MONOTONIC, as the kernel stamped it
  uint32_t tick = 0;            // the same instant as the daemon's tick (MonotonicTick)
  uint32_t line_seqno = 0;      // the kernel's count of this line's events (from 1)
  uint32_t missed = 0;          // events the kernel dropped just before this one
};

// A watched file that failed (the chip removed: ENODEV, within half a
// second on kernels that do not wake a removed chip's pollers); it is no
// longer watched.
struct EdgeFailure {
  unsigned offset = 0;
  Status status;
};

class EdgePoller {
 public:
  // Kernels before 6.3 do not wake a request's poller when its chip goes
  // away, though a new poll then reports it: a wait polls again this often.
  static constexpr int kRecheckMs = 500;

  EdgePoller();
  ~EdgePoller();
  EdgePoller(const EdgePoller&) = delete;
  EdgePoller& operator=(const EdgePoller&) = delete;

  // Reads the events of the request file FD, for the line at OFFSET (one
  // file a line; watching an offset again replaces its file). The file stays
  // the caller's. Any thread; a wait in progress is woken to poll it too.
  void watch(unsigned offset, int fd);
  // Stops reading the line's file: once it returns no wait reads it any
  // more, so it may be closed. Any thread, the waiting one included.
  void unwatch(unsigned offset);

  // Waits up to TIMEOUT_MS (bounded by kRecheckMs) for events, a failure or
  // wake(), and appends what came. One thread waits at a time.
  void wait(int timeout_ms, std::vector<EdgeEvent>& events, std::vector<EdgeFailure>& failures);
  // Ends the wait in progress, or the next one, at once.
  void wake();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigd::cdev
