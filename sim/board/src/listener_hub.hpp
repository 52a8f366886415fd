// Delivers raw level changes to the board's level listeners one at a time, in
// the order the board made them, without any board lock held.
//
// The board enqueues a change while it holds its lock and calls deliver() once
// it has let go. Whichever thread finds no delivery in progress becomes the
// deliverer and drains the queue; other threads wait until their own changes
// have been delivered, so a caller of drive() returns after the listeners saw
// its change. A change made by a listener itself (on the deliverer thread) is
// delivered right after that listener returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pigd::sim {

class ListenerHub {
 public:
  using Listener = std::function<void(unsigned gpio, unsigned level, uint32_t tick)>;
  struct Change {
    unsigned gpio;
    unsigned level;
    uint32_t tick;
    uint64_t time_us;
  };
  // Runs around each listener call, e.g. to make the change's time current.
  using CallWrapper = std::function<void(const Change&, const std::function<void()>&)>;

  explicit ListenerHub(CallWrapper wrapper);

  int add(Listener listener);
  // After remove() returns the listener is not running and will not be called,
  // except when remove() is called from a listener (then it just is not called
  // again).
  void remove(int id);
  void clear();

  // Returns a ticket for deliver(); cheap, may be called under the board lock.
  uint64_t enqueue(const Change& change);
  // Returns once changes up to `ticket` are delivered (or at once when called
  // from a listener).
  void deliver(uint64_t ticket);

 private:
  CallWrapper wrapper_;
  std::mutex mutex_;
  std::condition_variable progress_;
  std::map<int, std::shared_ptr<Listener>> listeners_;
  int next_id_ = 1;
  std::deque<std::pair<uint64_t, Change>> queue_;
  uint64_t enqueued_ = 0;
  uint64_t delivered_ = 0;
  bool delivering_ = false;
  std::thread::id deliverer_;
  uint64_t calls_finished_ = 0;  // counts finished listener batches
};

}  // namespace pigd::sim
