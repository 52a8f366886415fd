// The daemon's time: microseconds since a backend started (monotonic, never
// wrapping) and its 32-bit tick, which is those microseconds plus an offset,
// mod 2^32. The steady clock is the kernel's monotonic clock, which also
// stamps the GPIO character device's edge events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace pigd {

class TickClock {
 public:
  TickClock() : origin_(std::chrono::steady_clock::now()) {}
  TickClock(const TickClock&) = delete;
  TickClock& operator=(const TickClock&) = delete;

  std::chrono::steady_clock::time_point origin() const { return origin_; }
  uint64_t now_us() const { return us_at(std::chrono::steady_clock::now()); }
  uint64_t us_at(std::chrono::steady_clock::time_point t) const {
    return t <= origin_ ? 0 : uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(t - origin_).count());
  }
  // A timestamp of the monotonic clock in nanoseconds (an edge event's) as
  // microseconds since the start; 0 for times before it.
  uint64_t us_of_monotonic_ns(uint64_t ns) const {
    const uint64_t origin_ns =
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(origin_.time_since_epoch()).count());
    return ns <= origin_ns ? 0 : (ns - origin_ns) / 1000;
  }
  uint32_t tick_at(uint64_t us) const { return uint32_t(us) + offset_.load(std::memory_order_relaxed); }
  uint32_t tick() const { return tick_at(now_us()); }
  // From now on tick() reads `start` now and counts up from there.
  void set_tick(uint32_t start) { offset_.store(start - uint32_t(now_us())); }

 private:
  const std::chrono::steady_clock::time_point origin_;
  std::atomic<uint32_t> offset_{0};
};

}  // namespace pigd
