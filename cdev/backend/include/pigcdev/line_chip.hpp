// What the kernel backend needs of the header's GPIO chip: its lines claimed
// one request a line and reconfigured in place, their levels, and the edge
// events of the claimed inputs with the kernel's timestamps, all in the
// kernel devices' own terms (LineInfo, LineSettings, EdgeEvent). The unit
// over the kernel's character device implements it; tests use a fake.
#pragma once

#include <string>
#include <vector>

#include "pigcdev/cdev_edge_poller.hpp"
#include "pigcdev/cdev_gpio_chip.hpp"
#include "pigcdev/cdev_line_request.hpp"

namespace pigd::cdev {

class LineChip {
 public:
  virtual ~LineChip() = default;
  virtual std::string label() const = 0;
  virtual unsigned line_count() const = 0;
  // The line as the kernel shows it: 0, or a negative errno.
  virtual int line_info(unsigned offset, LineInfo& info) = 0;
  // Claims the line with `settings` (the first time), or reconfigures the
  // claimed line in place: 0, or a negative errno (-EBUSY when another
  // program or driver holds it, -ENODEV when the chip is gone).
  virtual int claim(unsigned offset, const LineSettings& settings) = 0;
  virtual void release(unsigned offset) = 0;
  virtual int get_value(unsigned offset) = 0;  // 0, 1, or a negative errno
  virtual int set_value(unsigned offset, unsigned level) = 0;
  // Waits on the calling thread up to `timeout_ms` for edge events of the
  // claimed lines that detect edges and appends those that came, each line's
  // in the kernel's order: 0, or a negative errno (-ENODEV: the chip went
  // away). wake() ends a wait at once; a line claimed or released during a
  // wait is seen by the next. One thread waits at a time.
  virtual int wait_edges(int timeout_ms, std::vector<EdgeEvent>& events) = 0;
  virtual void wake() = 0;
  // Once the chip went away: opens it again if it is back (the same label,
  // as many lines), every line then unclaimed. 0, or a negative errno
  // (-ENOENT while it is not back).
  virtual int reopen() = 0;
};

}  // namespace pigd::cdev
