// The daemon's tick: microseconds of CLOCK_MONOTONIC, modulo 2^32 (it wraps
// every 71.6 minutes). The kernel stamps edge events on the same clock, so an
// event's tick and the tick read now compare directly.
#pragma once

#include <cstdint>

namespace pigd::cdev {

class MonotonicTick {
 public:
  static uint32_t from_ns(uint64_t monotonic_ns) { return static_cast<uint32_t>(monotonic_ns / 1000u); }
  static uint64_t now_ns();
  static uint32_t now() { return from_ns(now_ns()); }
};

}  // namespace pigd::cdev
