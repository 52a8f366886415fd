// The state both backends share: the delays' sleepers and the events' alert
// pass, on their own, without a backend around them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "pigd/daemon_state.hpp"
#include "pigd/sleepers.hpp"

namespace {

using pigd::DaemonState;
using pigd::Sleepers;

// Time that stands still; nothing is ever due.
class StillClock : public pigd::WatchClock {
 public:
  uint64_t stamp() override { return 0; }
  uint32_t tick_at(uint64_t us) const override { return uint32_t(us); }
  uint64_t schedule(uint64_t, std::function<void()>) override { return ++ids_; }
  void cancel(uint64_t) override {}

 private:
  uint64_t ids_ = 0;
};

// A timed wait's end and a wake_all, in each order around taking wakes() and
// waiting: a wake after wakes() was taken is never lost, one before it does
// not end the wait.
TEST(Sleepers, AWaitEndsByItsTimeOrByAWakeAfterItBegan) {
  struct Case {
    const char* name;
    bool wake_before_taking, wake_after_taking, time_came;
    bool slept;  // what wait() answers
  };
  const Case cases[] = {
      {"its time came", false, false, true, true},
      {"woken after it began", false, true, false, false},
      {"woken after it began, its time came too", false, true, true, true},
      {"woken before it began, then its time came", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sleepers sleepers;
    bool done = false;
    if (c.wake_before_taking) sleepers.wake_all();
    const uint64_t wakes = sleepers.wakes();
    if (c.wake_after_taking) sleepers.wake_all();
    if (c.time_came) sleepers.end(done);
    EXPECT_EQ(sleepers.wait(wakes, done), c.slept);
  }
}

TEST(Sleepers, AWaitOnTheSystemClockEndsAtItsTimeOrOnAWake) {
  Sleepers sleepers;
  EXPECT_TRUE(sleepers.wait_until(std::chrono::steady_clock::now())) << "a time already past has come";

  // The wake comes however late the waiter starts: wake until it has ended.
  auto waiter = std::async(std::launch::async, [&] {
    return sleepers.wait_until(std::chrono::steady_clock::now() + std::chrono::minutes(5));
  });
  while (waiter.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) sleepers.wake_all();
  EXPECT_FALSE(waiter.get()) << "a wake cuts the wait short";
}

TEST(DaemonState, EventsFiredBeforeAPassAreToldOnceInIt) {
  std::mutex backend_mutex;
  StillClock clock;
  DaemonState state(backend_mutex, clock, pigd::NotifyChannel::Pace::kEveryPass);
  std::vector<uint32_t> told;  // the events of each telling that has any
  std::lock_guard<std::mutex> lock(backend_mutex);
  state.wakers().add([&](uint32_t, uint32_t events) {
    if (events) told.push_back(events);
  });

  EXPECT_TRUE(state.fire_event(3)) << "the first event asks for a pass";
  EXPECT_FALSE(state.fire_event(31)) << "the pass is already coming";
  EXPECT_FALSE(state.fire_event(3));
  state.pass_events(0);
  state.pass_events(0);  // a second pass finds nothing new
  EXPECT_EQ(told, std::vector<uint32_t>{(1u << 3) | (1u << 31)});

  // After a pass, and after the events were forgotten, the next one asks again.
  told.clear();
  EXPECT_TRUE(state.fire_event(5));
  state.clear_events();
  EXPECT_TRUE(state.fire_event(6));
  state.pass_events(0);
  EXPECT_EQ(told, std::vector<uint32_t>{1u << 6}) << "a forgotten event is not told";
}

}  // namespace
