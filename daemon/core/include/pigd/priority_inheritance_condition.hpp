// A condition variable that waits with a PriorityInheritanceMutex, as
// std::condition_variable does with std::mutex (a pthread condition on the
// monotonic clock, over the mutex itself). std::condition_variable_any would
// hold a plain mutex of its own while it lets go of the caller's, which a
// real-time thread notifying it could then wait for.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pigd/priority_inheritance_mutex.hpp"

namespace pigd {

class PriorityInheritanceCondition {
 public:
  using Lock = std::unique_lock<PriorityInheritanceMutex>;
  using Clock = std::chrono::steady_clock;

  // Throws std::system_error where the system gives no condition variable.
  PriorityInheritanceCondition();
  ~PriorityInheritanceCondition();
  PriorityInheritanceCondition(const PriorityInheritanceCondition&) = delete;
  PriorityInheritanceCondition& operator=(const PriorityInheritanceCondition&) = delete;

  void notify_one() { pthread_cond_signal(&cond_); }
  void notify_all() { pthread_cond_broadcast(&cond_); }

  void wait(Lock& lock);
  std::cv_status wait_until(Lock& lock, Clock::time_point until);

  template <typename Predicate>
  void wait(Lock& lock, Predicate ready) {
    while (!ready()) wait(lock);
  }
  template <typename Duration>
  std::cv_status wait_until(Lock& lock, std::chrono::time_point<Clock, Duration> until) {
    return wait_until(lock, std::chrono::ceil<Clock::duration>(until));
  }
  template <typename Duration, typename Predicate>
  bool wait_until(Lock& lock, std::chrono::time_point<Clock, Duration> until, Predicate ready) {
    while (!ready())
      if (wait_until(lock, until) == std::cv_status::timeout) return ready();
    return true;
  }
  template <typename Rep, typename Period, typename Predicate>
  bool wait_for(Lock& lock, std::chrono::duration<Rep, Period> timeout, Predicate ready) {
    return wait_until(lock, deadline_after(std::chrono::duration<double>(timeout).count()), ready);
  }

 private:
  // now + `seconds`, a wait of years standing for one without end.
  static Clock::time_point deadline_after(double seconds);

  pthread_cond_t cond_;
};

}  // namespace pigd
