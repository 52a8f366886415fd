// The board's time: microseconds since the board was made, the daemon's
// wrapping tick, the timer thread, and the event time that board actions and
// level listeners run at (see timer_front.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "pigd/tick_clock.hpp"
#include "pigd/watch_clock.hpp"
#include "scheduler.hpp"

namespace pigd::sim {

class BoardClock : public WatchClock {
 public:
  using Action = std::function<void()>;

  BoardClock();
  BoardClock(const BoardClock&) = delete;
  BoardClock& operator=(const BoardClock&) = delete;

  uint64_t now_us() const { return ticks_.now_us(); }
  uint32_t tick_at(uint64_t us) const override { return ticks_.tick_at(us); }
  uint32_t tick() const { return ticks_.tick(); }
  void set_tick(uint32_t start) { ticks_.set_tick(start); }

  // The event time of the innermost action or listener of this board running
  // on this thread, else now.
  uint64_t event_time() const;
  bool in_event() const;

  // Runs `action` on the timer thread at `at_us`, with that as its event time;
  // or, when the board has already stamped a later change by the time it
  // runs, with that change's time. An action can come to the queue after its
  // time: one scheduled "now" by a thread that was held up before it got
  // there. Its changes are stamped no earlier than what is already stamped,
  // and actions it chains from its event time keep their spacing from where
  // its own changes fell.
  uint64_t schedule(uint64_t at_us, Action action) override;
  void cancel(uint64_t id) override { scheduler_->cancel(id); }
  Scheduler& scheduler() { return *scheduler_; }

  // The time to stamp a change with; never earlier than the last stamp, so the
  // record and the filters see time running forwards. Needs the board's lock.
  uint64_t stamp() override;

  // Makes `us` this thread's event time for the scope's life.
  class EventScope {
   public:
    EventScope(const BoardClock& clock, uint64_t us);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

   private:
    const BoardClock* clock_;
    uint64_t us_;
    const EventScope* outer_;
    friend class BoardClock;
  };

  // Opens every board call made from outside the board's actions and
  // listeners (a client's command, a read, a test or a key driving a line):
  // such a call happens now, and the board must be what its actions make it
  // by now. When the timer thread wakes late, actions due before now have not
  // run yet: a read would see the old level, and their changes would come
  // after this call's, squeezing a model's steps together. So the call first
  // runs the actions due by now itself, each at its own due time, then takes
  // now as its event time. Inside an action or listener it does nothing. Take
  // it before the board's lock.
  class OutsideCall {
   public:
    explicit OutsideCall(BoardClock& clock);
    OutsideCall(const OutsideCall&) = delete;
    OutsideCall& operator=(const OutsideCall&) = delete;

   private:
    std::optional<EventScope> scope_;
  };

 private:
  // Past this the call goes ahead (stamped after what already ran): an action
  // may be waiting for the caller itself.
  static constexpr std::chrono::milliseconds kMaxCatchUp{1000};

  TickClock ticks_;
  // Written under the board's lock; read by actions as they start.
  std::atomic<uint64_t> last_stamp_us_{0};
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace pigd::sim
