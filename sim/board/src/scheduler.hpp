// The board's timed actions: run in time order (ties in scheduling order) with
// microsecond resolution, one at a time, without the scheduler's lock held, so
// an action may schedule or cancel others. The timer thread runs each when it
// is due; a caller that needs the board as it is now runs the overdue ones
// itself (run_due_until), so a late wake-up of the timer thread never shows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pigd::sim {

class Scheduler {
 public:
  using Action = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // Times are microseconds since `origin`.
  explicit Scheduler(Clock::time_point origin);
  ~Scheduler();  // stops; pending actions are dropped
  // Waits for a running action, then runs no more: what is pending, and what
  // is scheduled from now on, is dropped. The owner stops the scheduler
  // before it takes apart what the actions use.
  void stop();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  uint64_t schedule_at(uint64_t time_us, Action action);
  // True if the action was still pending. An action already running goes on.
  bool cancel(uint64_t id);
  void cancel_all();
  size_t pending() const;
  // True if an action is pending at or before `time_us` (one that runs late
  // may then go on with its own next steps without overtaking it).
  bool pending_until(uint64_t time_us) const;
  // Returns once no action due at or before `time_us` is pending or running,
  // including those that the actions run meanwhile schedule (a model's chain
  // of steps). It runs them on the calling thread, in order, one at a time
  // with the timer thread and other callers; an action running elsewhere is
  // waited for. Gives up after `max_wait` (an action waiting for the caller,
  // a chain that never lets time pass). Not for the timer thread itself.
  void run_due_until(uint64_t time_us, std::chrono::milliseconds max_wait);
  // For tests: called on the timer thread, without any lock, when an action
  // is due and before the thread runs it (with the action's due time), as if
  // the thread woke that much later. Null removes it. When it returns, the
  // hook it replaced is not running.
  void set_wake_hook(std::function<void(uint64_t due_us)> hook);
  // True on the timer thread.
  bool on_timer_thread() const;

 private:
  struct Key {
    uint64_t time_us;
    uint64_t id;  // ids count up, so they order ties by scheduling order
    bool operator<(const Key& other) const {
      return time_us != other.time_us ? time_us < other.time_us : id < other.id;
    }
  };
  void run();
  // Takes the first action, runs it without the lock, and tells the waiters.
  // Needs `lock` on `mutex_` and no action running.
  void run_first(std::unique_lock<std::mutex>& lock);
  // Needs `lock` on `mutex_` and an action running on another thread: waits
  // a little for it to end without sleeping; true if it has.
  bool outwait_running_action(std::unique_lock<std::mutex>& lock, Clock::time_point give_up);
  // Needs `mutex_`: publishes first_due_ after the queue or running_ changed.
  void note_first_due();

  const Clock::time_point origin_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, Action> queue_;
  std::unordered_map<uint64_t, uint64_t> time_of_id_;
  uint64_t next_id_ = 1;
  bool stopping_ = false;
  bool running_ = false;  // running_key_ is the action running now
  Key running_key_{0, 0};
  std::atomic<bool> action_running_{false};  // running_, read without the lock
  std::condition_variable done_;  // an action finished or was dropped
  size_t done_waiters_ = 0;
  // Set when an action is added ahead of the first; ends a spin early.
  std::atomic<bool> earlier_added_{false};
  std::function<void(uint64_t)> wake_hook_;
  uint64_t hooked_id_ = 0;  // the action the hook last held the thread for
  bool hook_running_ = false;
  // The earlier of the running action's and the first pending one's due time
  // (max if neither). A caller that finds it later than its time has
  // nothing to run or wait for and returns without the lock: every command
  // the server answers asks.
  std::atomic<uint64_t> first_due_{UINT64_MAX};
  std::thread thread_;
};

}  // namespace pigd::sim
