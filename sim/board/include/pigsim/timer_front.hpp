// The simulated board's timeline: timed actions on its timer thread, the
// event time they run at, and the tick's origin.
//
// Actions run in time order (ties in the order they were scheduled), without
// any board lock held, and may call any board method, including schedule_*.
//
// Board time is exact even when the timer thread runs an action late: while
// an action runs, the board's event time is the action's due time, and
// level changes it makes are stamped with it. An action that reached the
// queue only after the board had stamped a later change runs at that
// change's time instead, so the board's time never runs backwards. Inside a
// level listener the event time is the time of the change. Elsewhere it is now_us(): a call
// that changes the board from another thread (drive, a client's command)
// first waits until the actions due by then have run, so their changes keep
// their own times and come before the call's.
// schedule_in() counts from the event time, so a chain of actions (a dial's
// quadrature steps, a sensor's echo after its trigger) keeps exact spacing.
//
// The board's state at any moment is what its actions make it by then,
// however late the timer thread wakes: a call from outside (every read,
// tick and mode query included) first runs the actions already due on its
// own thread, each at its due time, one at a time and in order with the
// timer thread; then it answers. SystemFront::catch_up() does only that (the
// server calls it before each command).
#pragma once

#include <cstdint>
#include <functional>

#include "pigsim/board_front.hpp"

namespace pigd::sim {

class TimerFront : private BoardFront {
 public:
  TimerFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  uint32_t tick_at(uint64_t board_us) const;
  // From now on the tick reads `start` now and counts up from there.
  void set_tick(uint32_t start);

  using Action = std::function<void()>;
  // Returns an id for cancel.
  uint64_t schedule_at(uint64_t board_us, Action action);
  uint64_t schedule_in(uint64_t delay_us, Action action);
  // An action already running is not stopped; one still pending never runs.
  void cancel(uint64_t id);
  uint64_t event_time_us() const;
  // For tests: `hook` runs on the timer thread, without any board lock, each
  // time an action falls due and before the thread runs it, as if the thread
  // woke that much later. Null removes it; when it returns, the hook it
  // replaced is not running.
  void set_timer_wake_hook(std::function<void(uint64_t due_us)> hook);
};

}  // namespace pigd::sim
