// The board's front for events (EVM, EVT): fired events wait for the next
// pass of the daemon's alert loop, which reports each once.
#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int NotifyFront::event_monitor(unsigned handle, uint32_t events) { return impl_->daemon.notify().set_events(handle, events); }

int NotifyFront::event_trigger(unsigned event) {
  if (event > 31) return wire::kBadEventId;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->daemon.fire_event(event)) return 0;
  }
  impl_->clock.schedule(impl_->clock.event_time() + kEventPassUs, [this] {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->daemon.pass_events(impl_->clock.tick_at(impl_->clock.stamp()));
  });
  return 0;
}

}  // namespace pigd::sim
