// Waits for the timing thread until an edge's time on the backend's clock:
// an absolute sleep (clock_nanosleep, TIMER_ABSTIME) until `spin_us` before
// it, then a spin for the rest, so the edge is not left to how late the
// kernel wakes a sleeper. Any other thread may end a wait at once with
// wake(); a wake that comes before the wait ends the next one.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "pigd/tick_clock.hpp"

namespace pigd::cdev {

class EdgeWaiter {
 public:
  EdgeWaiter(const TickClock& clock, unsigned spin_us) : clock_(clock), spin_us_(spin_us) {}

  // On the waiting thread, before its first wait: its timer slack is made
  // 1 ns and it takes wake(); with `realtime`, real-time priority and locked
  // memory. "" or what the system refused.
  std::string prepare_thread(bool realtime);
  // Returns at `at_us` (kNever: only when woken) or once woken; true if woken.
  bool wait_until(uint64_t at_us);
  // The same, spinning all the way: for a wait too short to sleep through.
  bool spin_until(uint64_t at_us);
  void wake();

 private:
  const TickClock& clock_;
  const unsigned spin_us_;
  pthread_t thread_{};
  std::atomic<bool> prepared_{false};
  std::atomic<bool> woken_{false};
};

}  // namespace pigd::cdev
