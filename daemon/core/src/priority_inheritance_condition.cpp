/*
 * Wraps a pthread condition variable for use with the mutex type behind Lock, with timed waits
 * measured on the monotonic clock so that setting the system time does not shift them. As with any
 * condition variable, waits can end early, so callers have to check their condition again.
 */
#include "pigd/priority_inheritance_condition.hpp"

#include <ctime>
#include <system_error>

namespace pigd {

PriorityInheritanceCondition::PriorityInheritanceCondition() {
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    // steady_clock is the monotonic clock.
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (rc) throw std::system_error(rc, std::generic_category(), "pthread_cond_init");
}

PriorityInheritanceCondition::~PriorityInheritanceCondition() { pthread_cond_destroy(&cond_); }

void PriorityInheritanceCondition::wait(Lock& lock) { pthread_cond_wait(&cond_, lock.mutex()->native_handle()); }

std::cv_status PriorityInheritanceCondition::wait_until(Lock& lock, Clock::time_point until) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
  // A time before the clock's epoch becomes zero, since a timespec with negative nanoseconds is
  // invalid.
  const timespec at{time_t(ns < 0 ? 0 : ns / 1000000000), long(ns < 0 ? 0 : ns % 1000000000)};
  pthread_cond_timedwait(&cond_, lock.mutex()->native_handle(), &at);
  // The clock decides the result, not the return code, so a wake-up that comes at or after the
  // deadline counts as a timeout.
  return Clock::now() < until ? std::cv_status::no_timeout : std::cv_status::timeout;
}

PriorityInheritanceCondition::Clock::time_point PriorityInheritanceCondition::deadline_after(double seconds) {
  // A hundred years is about 3.2e18 ns, which still fits a signed 64-bit count; a much larger
  // double would overflow in the cast. NaN fails both comparisons and gets this bound too.
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  const double bounded = seconds < 0 ? 0 : seconds < kLongest ? seconds : kLongest;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

}  // namespace pigd
