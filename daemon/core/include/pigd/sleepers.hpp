// The threads waiting out a delay (MICS, MILS, a stored script's delays).
// Each wait ends when its time comes or when wake_all() ends every wait
// begun before it (a reset, the backend's end). Has its own lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pigd {

class Sleepers {
 public:
  // A wait timed by the backend's own timer: take wakes() first, have the
  // timer's action call end(done), then wait(wakes, done). True when `done`
  // ended it, false when a wake_all() did.
  uint64_t wakes() const;
  void end(bool& done);
  bool wait(uint64_t wakes, const bool& done);
  // A wait on the system's clock: true when `until` came before a wake_all().
  bool wait_until(std::chrono::steady_clock::time_point until);
  void wake_all();

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t wakes_ = 0;
};

}  // namespace pigd
