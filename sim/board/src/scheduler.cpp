#include "scheduler.hpp"

#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <utility>

namespace pigd::sim {

Scheduler::Scheduler(Clock::time_point origin) : origin_(origin) {
  thread_ = std::thread([this] { run(); });
}

Scheduler::~Scheduler() { stop(); }

void Scheduler::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  done_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    // A caller may be running an action still.
    std::unique_lock<std::mutex> lock(mutex_);
    ++done_waiters_;
    done_.wait(lock, [&] { return !running_; });
    --done_waiters_;
  }
  // Actions are destroyed here, after the thread is gone and without the lock.
  std::map<Key, Action> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    time_of_id_.clear();
    note_first_due();
  }
}

uint64_t Scheduler::schedule_at(uint64_t time_us, Action action) {
  uint64_t id;
  bool earliest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = next_id_++;
    if (stopping_) return id;  // the action is destroyed without the lock
    Key key{time_us, id};
    auto it = queue_.emplace(key, std::move(action)).first;
    time_of_id_.emplace(id, time_us);
    earliest = it == queue_.begin();
    if (earliest) note_first_due();
  }
  if (earliest) {
    earlier_added_.store(true, std::memory_order_relaxed);
    wake_.notify_one();
  }
  return id;
}

bool Scheduler::cancel(uint64_t id) {
  Action dropped;  // destroyed after the lock is released
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = time_of_id_.find(id);
    if (found == time_of_id_.end()) return false;
    auto it = queue_.find(Key{found->second, id});
    time_of_id_.erase(found);
    if (it == queue_.end()) return false;
    dropped = std::move(it->second);
    queue_.erase(it);
    note_first_due();
    if (done_waiters_) done_.notify_all();
  }
  return true;
}

void Scheduler::cancel_all() {
  std::map<Key, Action> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    time_of_id_.clear();
    note_first_due();
    if (done_waiters_) done_.notify_all();
  }
}

size_t Scheduler::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool Scheduler::pending_until(uint64_t time_us) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty() && queue_.begin()->first.time_us <= time_us;
}

void Scheduler::run_due_until(uint64_t time_us, std::chrono::milliseconds max_wait) {
  // Acquire: a caller that sees an action finished sees what it did.
  if (first_due_.load(std::memory_order_acquire) > time_us) return;
  const auto give_up = Clock::now() + max_wait;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (running_) {
      // Whoever runs an action has run everything before it; one due later
      // than `time_us` means nothing of ours is left.
      if (running_key_.time_us > time_us) return;
      if (outwait_running_action(lock, give_up)) continue;
      ++done_waiters_;
      const bool finished = done_.wait_until(lock, give_up, [&] { return stopping_ || !running_; });
      --done_waiters_;
      if (!finished) return;
      continue;
    }
    if (queue_.empty() || queue_.begin()->first.time_us > time_us) return;
    if (Clock::now() >= give_up) return;
    run_first(lock);
  }
}

bool Scheduler::outwait_running_action(std::unique_lock<std::mutex>& lock, Clock::time_point give_up) {
  // An action takes microseconds; sleeping until it ends would cost a
  // wake-up, which on an idle core takes longer than that, and a client
  // polling a line as it changes would see it in its round trip.
  const auto spin_until = std::min(give_up, Clock::now() + std::chrono::microseconds(50));
  lock.unlock();
  while (action_running_.load(std::memory_order_acquire) && Clock::now() < spin_until) sched_yield();
  lock.lock();
  return !running_;
}

void Scheduler::set_wake_hook(std::function<void(uint64_t)> hook) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_hook_ = std::move(hook);
  if (on_timer_thread()) return;
  ++done_waiters_;
  done_.wait(lock, [&] { return !hook_running_; });
  --done_waiters_;
}

void Scheduler::run_first(std::unique_lock<std::mutex>& lock) {
  auto first = queue_.begin();
  Action action = std::move(first->second);
  running_key_ = first->first;
  running_ = true;
  action_running_.store(true, std::memory_order_relaxed);
  time_of_id_.erase(first->first.id);
  queue_.erase(first);
  note_first_due();
  lock.unlock();
  action();
  action = nullptr;
  lock.lock();
  running_ = false;
  action_running_.store(false, std::memory_order_release);
  note_first_due();
  if (done_waiters_) done_.notify_all();
  // The timer thread may be waiting for this action to end.
  wake_.notify_one();
}

void Scheduler::note_first_due() {
  uint64_t due = queue_.empty() ? UINT64_MAX : queue_.begin()->first.time_us;
  if (running_) due = std::min(due, running_key_.time_us);
  first_due_.store(due, std::memory_order_release);
}

bool Scheduler::on_timer_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

void Scheduler::run() {
  // The default timer slack (50 µs) would make every wake-up that late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = queue_.begin();
    const auto due = origin_ + std::chrono::microseconds(first->first.time_us);
    if (Clock::now() < due) {
      // A wake-up comes tens of microseconds late, more on a busy machine; the
      // last stretch is spun (without the lock, so earlier actions can still
      // be added) so that lines change when they are due. The spin yields:
      // a client or connection thread the kernel put on this core would
      // otherwise wait the whole stretch, and a command that comes meanwhile
      // runs the action itself when it is due.
      const auto spin_from = due - std::chrono::microseconds(200);
      if (Clock::now() < spin_from) {
        wake_.wait_until(lock, spin_from);
        continue;
      }
      earlier_added_.store(false, std::memory_order_relaxed);
      lock.unlock();
      while (Clock::now() < due && !earlier_added_.load(std::memory_order_relaxed)) sched_yield();
      lock.lock();
      continue;
    }
    if (running_) {
      // A caller is running overdue actions; what it leaves is ours.
      wake_.wait(lock);
      continue;
    }
    if (wake_hook_ && first->first.id != hooked_id_) {
      hooked_id_ = first->first.id;
      std::function<void(uint64_t)> hook = wake_hook_;
      const uint64_t due_us = first->first.time_us;
      hook_running_ = true;
      lock.unlock();
      hook(due_us);
      hook = nullptr;
      lock.lock();
      hook_running_ = false;
      if (done_waiters_) done_.notify_all();
      continue;  // a caller may have run it meanwhile
    }
    run_first(lock);
  }
}

}  // namespace pigd::sim
