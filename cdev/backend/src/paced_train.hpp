// A pulse train as the timing thread makes it: each edge at its time or, if
// the thread comes late, late but whole. A late rise keeps the pulse's
// width (its fall moves with it); the rises stay on the train's schedule, so
// the low times after a late pulse shrink, down to one sample of the
// daemon's grid, until the train is back on its times. Pulses are never cut
// and never run into one another, and a thread that is late for every edge
// by less than about half the low time still makes every period on time on
// average. A train that falls more than a bound behind skips whole periods
// to the first rise still ahead.
#pragma once

#include <cstdint>

#include "pigd/pulse_train.hpp"

namespace pigd::cdev {

class PacedTrain {
 public:
  // As PulseTrain::set.
  void set(const Waveform& wave, uint64_t now_us, unsigned level);
  void stop();
  bool running() const { return train_.running(); }
  // When the next edge is to be made (PulseTrain::kNever: none), and its level.
  uint64_t due_us() const;
  unsigned next_level() const { return train_.next_level(); }
  // The next edge is due by `now_us`: if the train is more than `max_lag_us`
  // behind at a rise, it skips to its first rise at or after now; true then.
  bool skip_if_behind(uint64_t now_us, uint64_t max_lag_us);
  // The next edge was made at `made_us`.
  void made(uint64_t made_us);

 private:
  PulseTrain train_;
  Waveform wave_;            // the waveform last set
  uint64_t not_before_us_ = 0;  // the level last made lasts until then at least
};

}  // namespace pigd::cdev
