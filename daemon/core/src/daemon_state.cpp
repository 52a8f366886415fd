/*
 * Collects fired events as bits until pass_events hands them to handles and waiting scripts
 * together.
 */
#include "pigd/daemon_state.hpp"

namespace pigd {

DaemonState::DaemonState(LockableRef backend_mutex, WatchClock& clock, NotifyChannel::Pace pace)
    : handles_(pace),
      notify_(backend_mutex, handles_), watch_(backend_mutex, clock, handles_, wakers_) {}

bool DaemonState::fire_event(unsigned event) {
  fired_events_ |= 1u << event;
  // True only for the first event since the last pass; that pass takes the later ones too.
  if (pass_pending_) return false;
  pass_pending_ = true;
  return true;
}

void DaemonState::pass_events(uint32_t tick) {
  const uint32_t fired = fired_events_;
  // Cleared before anyone is told, so an event fired meanwhile asks for a new pass.
  clear_events();
  for (unsigned event = 0; event < 32; ++event)
    if (fired & (1u << event)) handles_.send_event(event, tick);
  // Scripts waiting in EVTWT wake in the same pass.
  wakers_.tell(0, fired);
}

void DaemonState::clear_events() {
  fired_events_ = 0;
  pass_pending_ = false;
}

}  // namespace pigd
