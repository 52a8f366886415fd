#include "hibworkers.h"

#include <chrono>
#include <thread>

hibWorkers::~hibWorkers() { stop_all(); }

void hibWorkers::start(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  // Counted under the lock before the thread exists, so stop_all() waits for
  // it however soon it comes; a thread that cannot be made is not counted.
  std::thread worker([this, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> done(mutex_);
    --running_;
    // Notified under the lock: stop_all() cannot return before this thread
    // has let go of the mutex.
    changed_.notify_all();
  });
  ++running_;
  worker.detach();
}

bool hibWorkers::sleep_millis(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ms > 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    changed_.wait_until(lock, until, [this] { return stopping_; });
  }
  return !stopping_;
}

void hibWorkers::stop_all() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return running_ == 0; });
}

void hibWorkers::wait_all() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return running_ == 0; });
}
