// The board's front for events (EVM, EVT): fired events wait for the next
// pass of the daemon's alert loop, which reports each once.
#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int NotifyFront::event_monitor(unsigned handle, uint32_t events) { return impl_->notify.set_events(handle, events); }

int NotifyFront::event_trigger(unsigned event) {
  if (event > 31) return wire::kBadEventId;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->events.fired |= 1u << event;
    if (impl_->events.pass_pending) return 0;
    impl_->events.pass_pending = true;
  }
  impl_->clock.schedule(impl_->clock.event_time() + kEventPassUs, [this] {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const uint32_t fired = impl_->events.fired;
    impl_->events = {};
    const uint32_t tick = impl_->clock.tick_at(impl_->clock.stamp());
    for (unsigned event = 0; event < 32; ++event)
      if (fired & (1u << event)) impl_->handles.send_event(event, tick);
    // Scripts waiting in EVTWT wake in the same pass (what events_fired tells).
    impl_->wakers.tell(0, fired);
  });
  return 0;
}

}  // namespace pigd::sim
