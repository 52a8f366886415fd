/*
 * Lets threads sleep until a shared wake count moves, a caller's flag is set or a deadline passes,
 * with one mutex guarding them all.
 */
#include "pigd/sleepers.hpp"

namespace pigd {

uint64_t Sleepers::wakes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wakes_;
}

void Sleepers::end(bool& done) {
  std::lock_guard<std::mutex> lock(mutex_);
  done = true;
  wake_.notify_all();
}

bool Sleepers::wait(uint64_t wakes, const bool& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A wake counted since the caller read wakes() ends the wait at once, so none is lost.
  wake_.wait(lock, [&] { return done || wakes_ != wakes; });
  return done;
}

bool Sleepers::wait_until(std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t wakes = wakes_;
  // True means the deadline passed without a wake.
  return !wake_.wait_until(lock, until, [&] { return wakes_ != wakes; });
}

void Sleepers::wake_all() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
  }
  wake_.notify_all();
}

}  // namespace pigd
