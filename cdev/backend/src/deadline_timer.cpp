/*
 * Runs scheduled actions on one thread. The map pending_ sorts them by due time, then id, and
 * due_of_ gives the due time needed to find an entry by id, so both change together under the
 * lock.
 */
#include "deadline_timer.hpp"

#include <chrono>

namespace pigd::cdev {

// thread_ is declared last, so all that run() uses exists before it starts.
DeadlineTimer::DeadlineTimer(const TickClock& clock) : clock_(clock), thread_([this] { run(); }) {}

DeadlineTimer::~DeadlineTimer() { stop(); }

uint64_t DeadlineTimer::schedule(uint64_t at_us, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  // Only a new earliest entry needs a wake: with 300 pending, one at 500 can wait.
  const bool first = pending_.empty() || at_us < pending_.begin()->first.first;
  pending_.emplace(std::make_pair(at_us, id), std::move(action));
  due_of_.emplace(id, at_us);
  if (first) wake_.notify_one();
  return id;
}

void DeadlineTimer::cancel(uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = due_of_.find(id);
  if (found == due_of_.end()) return;
  pending_.erase({found->second, id});
  due_of_.erase(found);
}

void DeadlineTimer::cancel_all() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  due_of_.clear();
}

void DeadlineTimer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
    due_of_.clear();
  }
  wake_.notify_one();
  // An action may call stop(), and a thread cannot join itself.
  if (thread_.joinable() && !on_timer_thread()) thread_.join();
}

void DeadlineTimer::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const uint64_t due = pending_.begin()->first.first;
    const uint64_t now = clock_.now_us();
    if (due > now) {
      wake_.wait_until(lock, clock_.origin() + std::chrono::microseconds(due));
      continue;
    }
    auto first = pending_.begin();
    // Taken out of both maps before unlocking, so cancelling its id from now on does nothing.
    std::function<void()> action = std::move(first->second);
    due_of_.erase(first->first.second);
    pending_.erase(first);
    lock.unlock();
    action();
    lock.lock();
  }
}

}  // namespace pigd::cdev
