/*
 * Keeps the event time as a per-thread chain of nested scopes. A scheduled action runs inside a
 * scope, and an outside call opens one after running what is due; stamps take the innermost time
 * for this board, held at or above the last stamp.
 */
#include "board_clock.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

// The innermost event scope of any board on this thread.
thread_local const BoardClock::EventScope* current_event = nullptr;

}  // namespace

BoardClock::EventScope::EventScope(const BoardClock& clock, uint64_t us)
    : clock_(&clock), us_(us), outer_(current_event) {
  current_event = this;
}

BoardClock::EventScope::~EventScope() { current_event = outer_; }

BoardClock::OutsideCall::OutsideCall(BoardClock& clock) {
  if (clock.in_event() || clock.scheduler_->on_timer_thread()) return;
  const uint64_t now = clock.now_us();
  // Due actions run before the scope opens, so their changes are stamped ahead of this call's.
  clock.scheduler_->run_due_until(now, kMaxCatchUp);
  scope_.emplace(clock, now);
}

BoardClock::BoardClock() : scheduler_(std::make_unique<Scheduler>(ticks_.origin())) {}

bool BoardClock::in_event() const {
  // Scopes of another board may lie further in, so the walk goes outwards past them.
  for (const EventScope* e = current_event; e; e = e->outer_)
    if (e->clock_ == this) return true;
  return false;
}

uint64_t BoardClock::event_time() const {
  for (const EventScope* e = current_event; e; e = e->outer_)
    if (e->clock_ == this) return e->us_;
  return now_us();
}

uint64_t BoardClock::schedule(uint64_t at_us, Action action) {
  return scheduler_->schedule_at(at_us, [this, at_us, action = std::move(action)] {
    // An action due at 100 that starts after a stamp of 130 runs with event time 130.
    EventScope scope(*this, std::max(at_us, last_stamp_us_.load(std::memory_order_relaxed)));
    action();
  });
}

uint64_t BoardClock::stamp() {
  const uint64_t stamp = std::max(last_stamp_us_.load(std::memory_order_relaxed), event_time());
  last_stamp_us_.store(stamp, std::memory_order_relaxed);
  return stamp;
}

}  // namespace pigd::sim
