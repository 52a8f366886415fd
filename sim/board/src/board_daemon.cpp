// The board's front for the daemon's own settings: pad strengths, the
// internals word and the delays MICS and MILS.
#include <memory>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int SystemFront::set_pad_strength(unsigned pad, unsigned milliamps) {
  if (pad >= PadStrengths::kPads) return wire::kBadPad;
  if (milliamps < 1 || milliamps > 16) return wire::kBadStrength;
  impl_->pads.set(pad, milliamps);
  return 0;
}

int SystemFront::pad_strength(unsigned pad) const {
  if (pad >= PadStrengths::kPads) return wire::kBadPad;
  return int(impl_->pads.milliamps(pad));
}

uint32_t SystemFront::internals() const { return impl_->daemon.settings().internals(); }

void SystemFront::set_internals(uint32_t word) { impl_->daemon.settings().set_internals(word); }

bool SystemFront::sleep_for(uint64_t delay_us) {
  if (delay_us == 0) return true;
  // The timer thread must not wait for itself.
  if (impl_->clock.in_event() || impl_->clock.scheduler().on_timer_thread()) return false;
  Sleepers& sleepers = impl_->daemon.sleepers();
  auto done = std::make_shared<bool>(false);
  const uint64_t wakes = sleepers.wakes();
  const uint64_t id = impl_->clock.schedule(impl_->clock.event_time() + delay_us,
                                            [&sleepers, done] { sleepers.end(*done); });
  const bool slept = sleepers.wait(wakes, *done);
  if (!slept) impl_->clock.scheduler().cancel(id);
  return slept;
}

void SystemFront::wake_sleepers() { impl_->daemon.sleepers().wake_all(); }

}  // namespace pigd::sim
