// The kernel backend's timing thread: actions at given times of its clock
// (microseconds since the backend started), in time order, ties in the order
// they were scheduled. Actions run on the thread without the timer's lock, so
// they may take the backend's lock and schedule or cancel others.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "pigd/priority_inheritance_condition.hpp"
#include "pigd/priority_inheritance_mutex.hpp"
#include "pigd/tick_clock.hpp"

namespace pigd::cdev {

class DeadlineTimer {
 public:
  explicit DeadlineTimer(const TickClock& clock);
  ~DeadlineTimer();  // stop()
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  uint64_t schedule(uint64_t at_us, std::function<void()> action);
  // A pending action never runs; one running goes on.
  void cancel(uint64_t id);
  void cancel_all();
  // Ends the thread; pending actions are dropped.
  void stop();
  bool on_timer_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  const TickClock& clock_;
  // Priority-inheriting: the timing thread schedules and cancels filters'
  // timers as its edges pass them.
  PriorityInheritanceMutex mutex_;
  PriorityInheritanceCondition wake_;
  // (due, id) -> action; ids count up, so ties keep their order.
  std::map<std::pair<uint64_t, uint64_t>, std::function<void()>> pending_;
  std::map<uint64_t, uint64_t> due_of_;  // id -> due
  uint64_t next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pigd::cdev
