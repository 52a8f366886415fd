// What the connections of one server share for listening ahead: how long a
// connection may keep polling its socket after an answer before it sleeps,
// and how many may do so at once, so that a few busy clients cannot keep
// every core spinning.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace pigd {

class ListeningSlots {
 public:
  // At most a quarter of the cores (and at least one) poll at a time.
  ListeningSlots() : free_(int(std::max(1u, std::thread::hardware_concurrency() / 4))) {}

  // 0 turns listening ahead off.
  void set_window_us(uint32_t us) { window_us_.store(us, std::memory_order_relaxed); }
  uint32_t window_us() const { return window_us_.load(std::memory_order_relaxed); }

  // True if the caller may poll now; it then gives the slot back with release().
  bool try_take() {
    int free = free_.load(std::memory_order_relaxed);
    while (free > 0)
      if (free_.compare_exchange_weak(free, free - 1, std::memory_order_acquire)) return true;
    return false;
  }
  void release() { free_.fetch_add(1, std::memory_order_release); }

  static constexpr uint32_t kDefaultWindowUs = 200;

 private:
  std::atomic<uint32_t> window_us_{kDefaultWindowUs};
  std::atomic<int> free_;
};

}  // namespace pigd
