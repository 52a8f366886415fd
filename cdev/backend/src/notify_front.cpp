// The kernel backend's notifications: handles (the core's NotifyService),
// the lines they watch claimed so that their edges come, the filters, the
// events and the wake listeners.
#include "kernel_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

namespace {

constexpr unsigned kUserLines = 32;

}  // namespace

int NotifyFront::notify_open_batches(ReportBatchSink sink, uint64_t& serial) {
  return k_.daemon.notify().open_batches(std::move(sink), serial);
}

int NotifyFront::notify_open_direct(ReportBatchSink sink, ReportDirectSink direct, uint64_t& serial) {
  return k_.daemon.notify().open_batches(std::move(sink), serial, std::move(direct));
}

int NotifyFront::notify_open_pipe() {
  const int handle = k_.daemon.notify().open_pipe();
  // The daemon makes its FIFOs in /dev; this one makes them only when asked.
  if (handle == wire::kNoHandle && k_.daemon.notify().pipe_directory().empty() && !k_.told_pipes_off.exchange(true))
    k_.log("NO answered -24 (no handle): notification pipes are off; start pigpiod-cdev with --pipes /dev");
  return handle;
}

int NotifyFront::notify_begin(unsigned handle, uint32_t bits) {
  // A line the kernel will not give gets no reports and NB answers its code
  // as a single-line command would; the handle watches the other lines all
  // the same, as a client that adds a callback sends NB with every line it
  // watches and would lose them all otherwise.
  int refused = 0;
  {
    std::lock_guard lock(k_.mutex);
    for (unsigned gpio = 0; gpio < kUserLines && gpio < k_.line_count; ++gpio) {
      if (!(bits & (1u << gpio))) continue;
      const int rc = k_.claim(gpio);
      if (rc != 0 && refused == 0) refused = rc;
    }
  }
  const int rc = k_.daemon.notify().begin(handle, bits);
  return rc != 0 ? rc : refused;
}

int NotifyFront::notify_pause(unsigned handle) { return k_.daemon.notify().begin(handle, 0); }

int NotifyFront::notify_close_if(unsigned handle, uint64_t serial) { return k_.daemon.notify().close_if(handle, serial); }

int NotifyFront::notify_close_without_wait(unsigned handle) { return k_.daemon.notify().close_without_wait(handle); }

int NotifyFront::set_glitch_filter(unsigned gpio, unsigned steady_us) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (steady_us > 300000) return wire::kBadFilter;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  k_.daemon.watch().set_glitch(gpio, steady_us);
  return 0;
}

int NotifyFront::set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (steady_us > 300000 || active_us > 1000000) return wire::kBadFilter;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  k_.daemon.watch().set_noise(gpio, steady_us, active_us);
  return 0;
}

int NotifyFront::event_monitor(unsigned handle, uint32_t events) { return k_.daemon.notify().set_events(handle, events); }

int NotifyFront::event_trigger(unsigned event) {
  if (event > 31) return wire::kBadEventId;
  std::lock_guard lock(k_.mutex);
  if (!k_.daemon.fire_event(event)) return 0;
  k_.timer.schedule(k_.clock.stamp() + DaemonState::kEventPassUs, [this] {
    std::lock_guard pass_lock(k_.mutex);
    k_.daemon.pass_events(k_.clock.tick_at(k_.clock.stamp()));
  });
  return 0;
}

void NotifyFront::events_fired(uint32_t events) {
  if (events == 0) return;
  std::lock_guard lock(k_.mutex);
  k_.daemon.wakers().tell(0, events);
}

int NotifyFront::add_wake_listener(WakeListener listener) {
  std::lock_guard lock(k_.mutex);
  return k_.daemon.wakers().add(std::move(listener));
}

void NotifyFront::remove_wake_listener(int id) {
  std::lock_guard lock(k_.mutex);
  k_.daemon.wakers().remove(id);
}

}  // namespace pigd::cdev
