// What the kernel backend needs of the header's GPIO chip: its lines claimed
// one request a line and reconfigured in place, their levels, and the edge
// events of the claimed inputs with the kernel's timestamps. The unit over
// the kernel's character device implements it; tests use a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pigd::cdev {

struct LineSetting {
  // kAsIs leaves the line's direction (and an output's level) as the kernel
  // has it; it takes no bias and no edges.
  enum class Direction { kInput, kOutput, kAsIs };
  enum class Bias { kAsIs, kDisabled, kPullDown, kPullUp };
  Direction direction = Direction::kInput;
  Bias bias = Bias::kAsIs;
  unsigned value = 0;  // an output's level
  bool edges = false;  // both edges reported (inputs only)
};

// A line as the kernel shows it.
struct LineState {
  bool used = false;  // claimed by someone (this program included)
  bool output = false;
  LineSetting::Bias bias = LineSetting::Bias::kAsIs;
  std::string consumer;
};

// One edge event of a claimed input: the level the kernel read for it, its
// timestamp on the monotonic clock, and how many events of the line the
// kernel dropped just before it (its buffer was full). The kernel reads the
// level some time after the edge, so when the line changes again first, two
// events in a row carry one level; and edges that come within one pass of
// its interrupt handling make a single event.
struct LineEdge {
  unsigned offset = 0;
  unsigned level = 0;
  uint64_t timestamp_ns = 0;
  uint32_t missed = 0;
};

class LineChip {
 public:
  virtual ~LineChip() = default;
  virtual std::string label() const = 0;
  virtual unsigned line_count() const = 0;
  // 0, or a negative errno.
  virtual int line_state(unsigned offset, LineState& state) = 0;
  // Claims the line with `setting` (the first time), or reconfigures the
  // claimed line in place: 0, or a negative errno (-EBUSY when another
  // program or driver holds it, -ENODEV when the chip is gone).
  virtual int claim(unsigned offset, const LineSetting& setting) = 0;
  virtual void release(unsigned offset) = 0;
  virtual int get_value(unsigned offset) = 0;  // 0, 1, or a negative errno
  virtual int set_value(unsigned offset, unsigned level) = 0;
  // Waits up to `timeout_ms` for edges of the claimed lines and appends
  // those that came, each line's in the kernel's order: 0, or a negative
  // errno (-ENODEV: the chip went away). wake() ends a wait at once; a line
  // claimed or released during a wait is seen by the next.
  virtual int wait_edges(int timeout_ms, std::vector<LineEdge>& edges) = 0;
  virtual void wake() = 0;
  // Once the chip went away: opens it again if it is back (the same label,
  // as many lines), every line then unclaimed. 0, or a negative errno
  // (-ENOENT while it is not back).
  virtual int reopen() = 0;
};

}  // namespace pigd::cdev
