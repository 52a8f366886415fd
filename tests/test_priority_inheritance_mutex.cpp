// The priority-inheriting mutex that pigpiod-cdev's real-time timing thread
// shares with its command threads: the thread waiting for it is not held up
// by a thread of middle priority that keeps the holder off the processor.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "pigd/priority_inheritance_condition.hpp"
#include "pigd/priority_inheritance_mutex.hpp"

namespace {

using pigd::PriorityInheritanceCondition;
using pigd::PriorityInheritanceMutex;
using Clock = std::chrono::steady_clock;

// A thread on one processor at a SCHED_FIFO priority, joined on destruction.
class PinnedRealtimeThread {
 public:
  explicit PinnedRealtimeThread(std::function<void()> body) : body_(std::move(body)) {}
  ~PinnedRealtimeThread() {
    if (started_) pthread_join(thread_, nullptr);
  }
  PinnedRealtimeThread(const PinnedRealtimeThread&) = delete;
  PinnedRealtimeThread& operator=(const PinnedRealtimeThread&) = delete;

  // "" or what the system refused.
  std::string start(int cpu, int priority) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param param{};
    param.sched_priority = priority;
    pthread_attr_setschedparam(&attr, &param);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    pthread_attr_setaffinity_np(&attr, sizeof cpus, &cpus);
    const int rc = pthread_create(
        &thread_, &attr, [](void* self) -> void* { static_cast<PinnedRealtimeThread*>(self)->body_(); return nullptr; },
        this);
    pthread_attr_destroy(&attr);
    started_ = rc == 0;
    return rc ? std::strerror(rc) : "";
  }

 private:
  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

// Three threads on one processor: `low` holds the lock and needs the
// processor to let go of it (a sleep's end), `medium` spins, `high` waits
// for the lock.
// True when high got the lock while medium was still spinning; medium gives
// up after a deadline no working inheritance comes near. `refused` says what
// the system did not allow.
template <typename Mutex>
bool high_locked_while_medium_spun(Mutex& mutex, std::string& refused) {
  std::atomic<bool> started{false}, abandon{false}, low_holds{false}, medium_spins{false}, high_waits{false}, high_locked{false};
  std::atomic<bool> medium_saw_high{false};
  const auto sleep_until_set = [&](const std::atomic<bool>& flag) {
    while (!flag && !abandon) usleep(100);
    return !abandon;
  };
  {
    // Only medium spins, and only once every thread has started: the thread
    // that starts them may share the processor.
    PinnedRealtimeThread low([&] {
      if (!sleep_until_set(started)) return;
      std::lock_guard lock(mutex);
      low_holds = true;
      sleep_until_set(high_waits);
    });
    PinnedRealtimeThread medium([&] {
      if (!sleep_until_set(low_holds)) return;
      medium_spins = true;
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      while (!high_locked && !abandon && Clock::now() < give_up) {
      }
      medium_saw_high = high_locked.load();
    });
    PinnedRealtimeThread high([&] {
      if (!sleep_until_set(medium_spins)) return;
      high_waits = true;
      std::lock_guard lock(mutex);
      high_locked = true;
    });
    const int cpu = sched_getcpu();
    for (auto [thread, priority] : {std::pair{&low, 10}, {&medium, 20}, {&high, 30}}) {
      refused = thread->start(cpu, priority);
      if (!refused.empty()) {
        abandon = true;
        break;
      }
    }
    started = true;
  }  // each thread joined
  return medium_saw_high;
}

TEST(PriorityInheritanceMutex, AWaitingRealtimeThreadIsNotHeldUpByAMiddleOne) {
  PriorityInheritanceMutex mutex;
  if (!mutex.inherits_priority()) GTEST_SKIP() << "the system gives no priority-inheriting futexes (an emulator's user mode?)";
  std::string refused;
  const bool inherited = high_locked_while_medium_spun(mutex, refused);
  if (!refused.empty()) GTEST_SKIP() << "SCHED_FIFO threads on one processor refused: " << refused;
  EXPECT_TRUE(inherited) << "the thread of high priority waited until the middle one stopped spinning";
}

TEST(PriorityInheritanceMutex, ItsConditionWaitsAndTimesOutHoldingTheLock) {
  PriorityInheritanceMutex mutex;
  PriorityInheritanceCondition changed;
  bool ready = false;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return ready; }));
  bool other_took_it = true;
  std::thread([&] { other_took_it = mutex.try_lock(); }).join();
  EXPECT_FALSE(other_took_it) << "a wait that timed out came back without the lock";
  std::thread notifier([&] {
    std::lock_guard held(mutex);
    ready = true;
    changed.notify_all();
  });
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return ready; }));
  lock.unlock();
  notifier.join();
}

}  // namespace
