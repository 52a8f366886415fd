#include "pigsim/timeline.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pigd::sim {

struct Timeline::Core : std::enable_shared_from_this<Core> {
  using Entry = Timeline::Step;

  explicit Core(Board& b) : board(b) {}

  Board& board;
  mutable std::mutex mutex;
  mutable std::condition_variable idle;
  std::deque<Entry> queue;
  bool scheduled = false;     // the head of the queue has a board action
  uint64_t scheduled_id = 0;
  uint64_t generation = 0;    // tells a stale board action from the current one
  bool running = false;
  std::thread::id runner;
  bool closed = false;
  uint64_t last_ran_us = 0;   // the event time the previous action ran at
  bool ran_before = false;

  // Called with the mutex held.
  void schedule_head() {
    if (scheduled || running || closed || queue.empty()) return;
    // From inside a board action or listener this is that event's time.
    const uint64_t now = board.timer().event_time_us();
    const uint64_t due = ran_before ? std::max(last_ran_us + queue.front().delay_us, now) : now;
    scheduled = true;
    const uint64_t gen = ++generation;
    std::weak_ptr<Core> weak = shared_from_this();
    scheduled_id = board.timer().schedule_at(due, [weak, gen] {
      if (auto core = weak.lock()) core->run_head(gen);
    });
  }

  void run_head(uint64_t gen) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!scheduled || gen != generation) return;
      scheduled = false;
      if (closed || queue.empty()) {
        idle.notify_all();
        return;
      }
      action = std::move(queue.front().action);
      queue.pop_front();
      running = true;
      // Its event time, which is later than its due time when the board had
      // already stamped a later change: the next action keeps its spacing
      // from where this one's changes fall.
      last_ran_us = board.timer().event_time_us();
      runner = std::this_thread::get_id();
    }
    action();
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    ran_before = true;
    schedule_head();
    idle.notify_all();
  }

  bool busy_locked() const { return running || !queue.empty(); }
};

Timeline::Timeline(Board& board) : core_(std::make_shared<Core>(board)) {}

Timeline::~Timeline() { close(); }

void Timeline::close() {
  std::unique_lock<std::mutex> lock(core_->mutex);
  core_->closed = true;
  core_->queue.clear();
  if (core_->scheduled) core_->board.timer().cancel(core_->scheduled_id);
  // An action destroying its own timeline must not wait for itself.
  if (core_->runner != std::this_thread::get_id()) {
    core_->idle.wait(lock, [this] { return !core_->running; });
  }
}

void Timeline::then(uint64_t delay_us, std::function<void()> action) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->closed) return;
  core_->queue.push_back({delay_us, std::move(action)});
  core_->schedule_head();
}

void Timeline::then(std::vector<Step> steps) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (core_->closed) return;
  for (Step& step : steps) core_->queue.push_back(std::move(step));
  core_->schedule_head();
}

void Timeline::clear() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->queue.clear();
  if (core_->scheduled) {
    core_->board.timer().cancel(core_->scheduled_id);
    core_->scheduled = false;
  }
  core_->idle.notify_all();
}

bool Timeline::busy() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->busy_locked();
}

bool Timeline::wait_idle(double timeout_s) const {
  std::unique_lock<std::mutex> lock(core_->mutex);
  return core_->idle.wait_for(lock, std::chrono::duration<double>(timeout_s),
                              [this] { return !core_->busy_locked(); });
}

}  // namespace pigd::sim
