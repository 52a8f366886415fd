// One thread reading the edge events of every watched line request: it polls
// their files and gives each event to the callback (on the reader's own
// thread), in the kernel's order for its line and, among the events waiting
// at once on several lines, in the order of their timestamps. The kernel keeps
// LineRequest::kEventBuffer events a line, so a reader held up for a while
// loses none; if it ever falls further behind, the sequence numbers' gap is
// told as `missed`. (The kernel reads an event's level after the edge, in
// its interrupt thread: when the line changed again first, two events in a
// row carry the same level; edges that come within one run of that thread
// make one event.)
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace pigd::cdev {

struct EdgeEvent {
  unsigned offset = 0;
  bool level = false;           // the level after the edge: true for a rising one
  uint64_t timestamp_ns = 0;    // CLOCK_MONOTONIC, as the kernel stamped it
  uint32_t tick = 0;            // the same instant as the daemon's tick (MonotonicTick)
  uint32_t line_seqno = 0;      // the kernel's count of this line's events (from 1)
  uint32_t missed = 0;          // events the kernel dropped just before this one
};

class EdgeReader {
 public:
  using EventCallback = std::function<void(const EdgeEvent&)>;
  // A watched file failed (the chip removed: ENODEV, within half a second
  // on kernels that do not wake a removed chip's pollers); it is no longer
  // watched.
  using FailureCallback = std::function<void(unsigned offset, const Status&)>;

  EdgeReader(EventCallback on_event, FailureCallback on_failure);
  ~EdgeReader();  // stops and joins the thread
  EdgeReader(const EdgeReader&) = delete;
  EdgeReader& operator=(const EdgeReader&) = delete;

  // Reads the events of the request file FD, for the line at OFFSET (one
  // file a line; watching an offset again replaces its file). The file stays
  // the caller's.
  void watch(unsigned offset, int fd);
  // Stops reading the line's file; when it returns the thread no longer
  // uses it, so it may be closed (from the callbacks too).
  void unwatch(unsigned offset);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigd::cdev
