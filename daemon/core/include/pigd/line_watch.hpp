// What the daemon watches on gpio 0-31 between a line's raw level and its
// reports: the glitch and noise filters (with the timer that advances them)
// and the watchdogs. Reported changes go to the notification handles.
// All methods need the backend's lock; the timers take it themselves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "pigd/line_filter.hpp"
#include "pigd/lockable_ref.hpp"
#include "pigd/report_handles.hpp"
#include "pigd/wake_listeners.hpp"
#include "pigd/watch_clock.hpp"

namespace pigd {

class LineWatch {
 public:
  static constexpr unsigned kLines = 32;
  // The daemon's alert loop passes at this period (its default), on the
  // backend's time from 0; watchdogs fire only in a pass.
  static constexpr uint64_t kAlertPassUs = 900;

  LineWatch(LockableRef backend_mutex, WatchClock& clock, ReportHandles& handles, const WakeListeners& wakers);

  // The raw level the filters start from, at power-on.
  void start(unsigned gpio, unsigned level);
  // A raw level change at the backend's time `us`.
  void input(unsigned gpio, unsigned level, uint64_t us);
  void set_glitch(unsigned gpio, unsigned steady_us);
  void set_noise(unsigned gpio, unsigned steady_us, unsigned active_us);
  void set_watchdog(unsigned gpio, unsigned timeout_ms);
  // A watchdog report now, whether the line's watchdog is set or not.
  void inject_watchdog(unsigned gpio);
  // Every filter and watchdog off.
  void reset();
  // Told (under the backend's lock) each time a line's watchdog fires, after
  // the other actions due then: the bit-bang serial receiver ends a character
  // with it.
  void set_timeout_listener(std::function<void(unsigned gpio, uint64_t us)> listener) {
    timeout_listener_ = std::move(listener);
  }

  unsigned glitch_steady(unsigned gpio) const { return filters_[gpio].glitch_steady(); }
  unsigned noise_steady(unsigned gpio) const { return filters_[gpio].noise_steady(); }
  unsigned noise_active(unsigned gpio) const { return filters_[gpio].noise_active(); }
  unsigned watchdog_timeout(unsigned gpio) const { return watchdogs_[gpio].timeout_ms; }

 private:
  struct Watchdog {
    unsigned timeout_ms = 0;
    uint64_t quiet_since_us = 0;  // last reported change or report
    uint64_t timer = 0;
  };
  struct FilterTimer {
    uint64_t id = 0;
    uint64_t due_us = 0;
  };

  // Turns filter outputs into reports and keeps the filter's timer right.
  void publish(unsigned gpio, const std::vector<LineFilter::Output>& out);
  void arm_filter_timer(unsigned gpio);
  void filter_due(unsigned gpio);
  void arm_watchdog(unsigned gpio, uint64_t at_us);
  void watchdog_due(unsigned gpio);
  void stop_watchdog(unsigned gpio);

  const LockableRef mutex_;
  WatchClock& clock_;
  ReportHandles& handles_;
  const WakeListeners& wakers_;
  std::array<LineFilter, kLines> filters_;
  std::array<FilterTimer, kLines> filter_timers_;
  std::array<Watchdog, kLines> watchdogs_;
  std::function<void(unsigned gpio, uint64_t us)> timeout_listener_;
};

}  // namespace pigd
