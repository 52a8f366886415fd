/*
 * Hands queued level changes to the listeners in ticket order, with the hub's mutex released
 * during the calls. enqueue numbers a change; deliver either drains the queue itself or sleeps on
 * progress_ until its number has been passed. remove and clear sleep on the same condition to
 * outlast a batch that may still hold a listener they took out.
 */
#include "listener_hub.hpp"

#include <vector>

namespace pigd::sim {

ListenerHub::ListenerHub(CallWrapper wrapper) : wrapper_(std::move(wrapper)) {}

int ListenerHub::add(Listener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = next_id_++;
  listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
  return id;
}

void ListenerHub::remove(int id) {
  // Keeps the listener alive past the unlock, so the destructors of whatever it captured do not
  // run under mutex_.
  std::shared_ptr<Listener> removed;
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  removed = std::move(it->second);
  listeners_.erase(it);
  if (delivering_ && deliverer_ != std::this_thread::get_id()) {
    // The deliverer may hold a copy and be calling it: wait for that batch.
    const uint64_t batch = calls_finished_;
    // One finished batch is enough: later batches are copied from listeners_, which no longer
    // holds this entry. On the deliverer thread this wait would block on itself, hence the test
    // above.
    progress_.wait(lock, [&] { return !delivering_ || calls_finished_ != batch; });
  }
  lock.unlock();
}

void ListenerHub::clear() {
  std::map<int, std::shared_ptr<Listener>> removed;
  std::unique_lock<std::mutex> lock(mutex_);
  removed.swap(listeners_);
  if (delivering_ && deliverer_ != std::this_thread::get_id()) {
    const uint64_t batch = calls_finished_;
    progress_.wait(lock, [&] { return !delivering_ || calls_finished_ != batch; });
  }
  lock.unlock();
}

uint64_t ListenerHub::enqueue(const Change& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t ticket = ++enqueued_;
  queue_.emplace_back(ticket, change);
  return ticket;
}

void ListenerHub::deliver(uint64_t ticket) {
  // Tickets start at 1, so 0 means the caller enqueued nothing.
  if (ticket == 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // A listener's own change stays queued here; the drain loop further up this thread's stack picks
  // it up.
  if (delivering_ && deliverer_ == std::this_thread::get_id()) return;
  while (delivered_ < ticket) {
    if (delivering_) {
      progress_.wait(lock);
      continue;
    }
    delivering_ = true;
    deliverer_ = std::this_thread::get_id();
    while (!queue_.empty()) {
      // Named copies, not a structured binding: a lambda below captures them.
      const uint64_t number = queue_.front().first;
      const Change change = queue_.front().second;
      queue_.pop_front();
      std::vector<std::shared_ptr<Listener>> batch;
      batch.reserve(listeners_.size());
      // Shared copies let a listener add or remove entries while the batch runs.
      for (auto& entry : listeners_) batch.push_back(entry.second);
      lock.unlock();
      if (!batch.empty()) {
        wrapper_(change, [&] {
          for (auto& listener : batch) (*listener)(change.gpio, change.level, change.tick);
        });
      }
      // Drops the copies before locking and before the count moves, so a waiting remove() resumes
      // only once this batch has let go of its listener.
      batch.clear();
      lock.lock();
      delivered_ = number;
      ++calls_finished_;
      progress_.notify_all();
    }
    delivering_ = false;
    deliverer_ = std::thread::id();
    progress_.notify_all();
  }
}

}  // namespace pigd::sim
