#include <pigcdev/cdev_tick.hpp>

#include <time.h>

namespace pigd::cdev {

uint64_t MonotonicTick::now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace pigd::cdev
