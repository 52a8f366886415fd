// The kernel backend's time as its line watch needs it: the daemon's tick
// and the timing thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "deadline_timer.hpp"
#include "pigd/tick_clock.hpp"
#include "pigd/watch_clock.hpp"

namespace pigd::cdev {

class KernelClock : public WatchClock {
 public:
  KernelClock(const TickClock& ticks, DeadlineTimer& timer) : ticks_(ticks), timer_(timer) {}

  uint64_t stamp() override { return last_ = std::max(last_, ticks_.now_us()); }
  uint32_t tick_at(uint64_t us) const override { return ticks_.tick_at(us); }
  uint64_t schedule(uint64_t at_us, std::function<void()> action) override {
    return timer_.schedule(at_us, std::move(action));
  }
  void cancel(uint64_t id) override { timer_.cancel(id); }

 private:
  const TickClock& ticks_;
  DeadlineTimer& timer_;
  uint64_t last_ = 0;  // guarded by the backend's lock
};

}  // namespace pigd::cdev
