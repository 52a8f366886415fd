/*
 * Runs a LineFilter and an optional watchdog for each line and turns what they yield into reports
 * on the handles and calls to the wakers. Filter output goes through publish, which then sets a
 * clock timer for the filter's next deadline; that timer advances the filter and publishes again.
 * The timer callbacks lock mutex_ themselves, while the other methods touch the same state without
 * locking, so their callers have to hold it.
 */
#include "pigd/line_watch.hpp"

#include <algorithm>

#include "pigd/wire_report.hpp"

namespace pigd {

LineWatch::LineWatch(LockableRef backend_mutex, WatchClock& clock, ReportHandles& handles,
                     const WakeListeners& wakers)
    : mutex_(backend_mutex), clock_(clock), handles_(handles), wakers_(wakers) {}

void LineWatch::start(unsigned gpio, unsigned level) {
  filters_[gpio].reset(level, 0);
  // Sets the starting level without sending a report, matching the filter, which also takes it as
  // already reported.
  handles_.set_reported(gpio, level);
}

void LineWatch::input(unsigned gpio, unsigned level, uint64_t us) {
  std::vector<LineFilter::Output> out;
  filters_[gpio].input(level, us, out);
  publish(gpio, out);
}

void LineWatch::set_glitch(unsigned gpio, unsigned steady_us) {
  std::vector<LineFilter::Output> out;
  filters_[gpio].set_glitch(steady_us, clock_.stamp(), out);
  publish(gpio, out);
}

void LineWatch::set_noise(unsigned gpio, unsigned steady_us, unsigned active_us) {
  std::vector<LineFilter::Output> out;
  filters_[gpio].set_noise(steady_us, active_us, clock_.stamp(), out);
  publish(gpio, out);
}

void LineWatch::set_watchdog(unsigned gpio, unsigned timeout_ms) {
  stop_watchdog(gpio);
  if (timeout_ms == 0) return;
  Watchdog& dog = watchdogs_[gpio];
  dog.timeout_ms = timeout_ms;
  dog.quiet_since_us = clock_.stamp();
  arm_watchdog(gpio, dog.quiet_since_us + uint64_t(timeout_ms) * 1000);
}

void LineWatch::inject_watchdog(unsigned gpio) {
  handles_.send(gpio, uint16_t(wire::kReportWatchdog | gpio), clock_.tick_at(clock_.stamp()));
}

void LineWatch::reset() {
  const uint64_t now = clock_.stamp();
  for (unsigned gpio = 0; gpio < kLines; ++gpio) {
    stop_watchdog(gpio);
    std::vector<LineFilter::Output> out;
    // Glitch goes off first, which hands a waiting raw level to the noise stage; turning that off
    // then reports it. In the other order the level would still end up reported, but each setter
    // relies on the advance it does at now.
    filters_[gpio].set_glitch(0, now, out);
    filters_[gpio].set_noise(0, 0, now, out);
    publish(gpio, out);
  }
}

void LineWatch::publish(unsigned gpio, const std::vector<LineFilter::Output>& out) {
  for (const LineFilter::Output& change : out) {
    // Recorded before the send, because a report carries the levels the handles hold at that
    // moment.
    handles_.set_reported(gpio, change.level);
    // A filtered change is dated when it became steady, which can be before the watchdog was set;
    // the maximum keeps the quiet period from starting earlier than that.
    watchdogs_[gpio].quiet_since_us = std::max(watchdogs_[gpio].quiet_since_us, change.time_us);
    handles_.send(gpio, 0, clock_.tick_at(change.time_us));
    wakers_.tell(1u << gpio, 0);
  }
  arm_filter_timer(gpio);
}

void LineWatch::arm_filter_timer(unsigned gpio) {
  FilterTimer& timer = filter_timers_[gpio];
  const std::optional<uint64_t> due = filters_[gpio].deadline();
  // An unchanged deadline keeps its timer, which spares a cancel and a new schedule on each input.
  if (timer.id && due && *due == timer.due_us) return;
  if (timer.id) clock_.cancel(timer.id);
  timer.id = 0;
  if (!due) return;
  timer.due_us = *due;
  timer.id = clock_.schedule(*due, [this, gpio] { filter_due(gpio); });
}

void LineWatch::filter_due(unsigned gpio) {
  std::lock_guard lock(mutex_);
  // This timer is spent; with its id left in place, arm_filter_timer could take it for one still
  // pending.
  filter_timers_[gpio].id = 0;
  std::vector<LineFilter::Output> out;
  filters_[gpio].advance(clock_.stamp(), out);
  publish(gpio, out);
}

// The daemon looks at its watchdogs in the passes of its alert loop, so a
// timeout is reported at the first pass once the line has been quiet long
// enough, and the next period counts from that pass.
void LineWatch::arm_watchdog(unsigned gpio, uint64_t at_us) {
  // Rounds up to a whole pass: if a pass were 1000, 5200 would become 6000 and 6000 would stay.
  const uint64_t pass = (at_us + kAlertPassUs - 1) / kAlertPassUs * kAlertPassUs;
  watchdogs_[gpio].timer = clock_.schedule(pass, [this, gpio] { watchdog_due(gpio); });
}

void LineWatch::watchdog_due(unsigned gpio) {
  std::lock_guard lock(mutex_);
  Watchdog& dog = watchdogs_[gpio];
  dog.timer = 0;
  // A callback that was already waiting for the mutex when the watchdog was stopped finds a zero
  // timeout and does not arm again.
  if (dog.timeout_ms == 0) return;
  const uint64_t timeout_us = uint64_t(dog.timeout_ms) * 1000;
  const uint64_t now = clock_.stamp();
  // Changes move quiet_since_us but leave the timer alone, so it can come early. With a timeout of
  // 10 ms set at 0 and a change at 4000, the pass at 10000 sends nothing and arms for 14000,
  // rounded up to a pass.
  const bool fired = now >= dog.quiet_since_us + timeout_us;
  if (fired) {
    handles_.send(gpio, uint16_t(wire::kReportWatchdog | gpio), clock_.tick_at(now));
    dog.quiet_since_us = now;
  }
  arm_watchdog(gpio, dog.quiet_since_us + timeout_us);
  // The listener hears of it after the changes due at the same instant (they
  // were scheduled first), as the daemon handles a sample's edges before its
  // watchdog.
  if (fired && timeout_listener_)
    clock_.schedule(now, [this, gpio, now] {
      // The listener is called with the mutex held.
      std::lock_guard lock(mutex_);
      timeout_listener_(gpio, now);
    });
}

void LineWatch::stop_watchdog(unsigned gpio) {
  Watchdog& dog = watchdogs_[gpio];
  if (dog.timer) clock_.cancel(dog.timer);
  dog = Watchdog{};
}

}  // namespace pigd
