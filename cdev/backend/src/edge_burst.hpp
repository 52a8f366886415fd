// Who writes the reports of the edges an edge-thread pass took: the thread
// itself, at once (a lone edge that found it idle), or the handles' writers
// (a burst). Edges that come several at once, or while the thread was still
// taking the last ones, before it began writing their reports, come faster
// than it writes: a send of its own for each would slow it further, so the
// writers gather them until the
// lines have been quiet for `quiet_ns`. Meanwhile the writers send once a
// pass (NotifyChannel::Pace::kWhenIdle), so the thread need not wake for
// each edge either: it reads a burst's events a quarter of a pass at a time
// (read_pause_ns), which leaves the kernel's interrupt thread the processor
// time that one wake-up an event would take (the kernel keeps
// LineRequest::kEventBuffer events a line meanwhile).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigd::cdev {

class EdgeBurst {
 public:
  explicit EdgeBurst(uint64_t quiet_ns) : quiet_ns_(quiet_ns) {}

  // A pass took `count` (at least one) events stamped `first_ns` to
  // `last_ns` (the kernel's monotonic clock): true when they are a burst,
  // for the writers; false when the edge thread writes their reports.
  bool take(size_t count, uint64_t first_ns, uint64_t last_ns);
  // The edge thread began writing a pass's reports at `began_ns`. (An edge
  // made after that may be a client's answer to a report, which comes as
  // fast as the client reads, not faster than the thread writes.)
  void writes_from(uint64_t began_ns) { write_began_ns_ = began_ns; }
  // How long the thread waits before it looks for the next events: 0 but
  // in a burst.
  uint64_t read_pause_ns() const { return gathering_ ? quiet_ns_ / 4 : 0; }

 private:
  const uint64_t quiet_ns_;
  uint64_t last_event_ns_ = 0;
  uint64_t write_began_ns_ = 0;
  bool gathering_ = false;
};

}  // namespace pigd::cdev
