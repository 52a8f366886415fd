// Arming and taking the timed outputs' one action.
#include "outputs_alarm.hpp"

namespace pigd::sim {

void OutputsAlarm::arm(uint64_t due_us) {
  if (due_us == armed_us_) return;
  if (action_) clock_.scheduler().cancel(action_);
  // Counts even when disarming: an action already under way when it is cancelled still carries the
  // old number, and take() turns it away without touching the newer arming.
  ++arming_;
  armed_us_ = due_us;
  action_ = 0;
  if (due_us == PulseTrain::kNever) return;
  const uint64_t arming = arming_;
  action_ = clock_.schedule(due_us, [this, arming] { fire_(arming); });
}

bool OutputsAlarm::take(uint64_t arming) {
  if (arming != arming_) return false;
  action_ = 0;
  armed_us_ = PulseTrain::kNever;
  return true;
}

}  // namespace pigd::sim
