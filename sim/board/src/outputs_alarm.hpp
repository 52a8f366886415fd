// The one action kept armed at the timed outputs' next edge. It is moved only
// when that edge moves; an action whose arming was replaced meanwhile does
// nothing when it runs. Needs the board's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "board_clock.hpp"
#include "pigd/pulse_train.hpp"

namespace pigd::sim {

class OutputsAlarm {
 public:
  // `fire(arming)` runs at the armed time, on the timer thread without the
  // board's lock; it passes `arming` to take().
  OutputsAlarm(BoardClock& clock, std::function<void(uint64_t arming)> fire)
      : clock_(clock), fire_(std::move(fire)) {}

  // Arms at `due_us` (PulseTrain::kNever: disarms) unless armed there already.
  void arm(uint64_t due_us);
  // For the action that ran: false if another arming replaced it; else the
  // alarm is disarmed and true.
  bool take(uint64_t arming);

 private:
  BoardClock& clock_;
  std::function<void(uint64_t)> fire_;
  uint64_t arming_ = 0;
  uint64_t armed_us_ = PulseTrain::kNever;
  uint64_t action_ = 0;
};

}  // namespace pigd::sim
