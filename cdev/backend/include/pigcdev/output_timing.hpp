// How the kernel backend's timing thread makes the software PWM, servo and
// trigger edges: it sleeps until `spin_us` before an edge and spins the rest,
// lets a train fall at most `max_lag_us` behind before it skips whole
// periods, and with `realtime` asks for real-time priority and locked memory
// (logged once where the system refuses, and run without).
#pragma once

#include <cstdint>

namespace pigd::cdev {

struct OutputTiming {
  static constexpr unsigned kMaxSpinUs = 2000;
  unsigned spin_us = 50;
  uint64_t max_lag_us = 100000;
  bool realtime = false;
};

}  // namespace pigd::cdev
