// The cyclic timer: its off-then-on pattern, counted and open runs, stop, and
// that a run paces itself with one phase worker at a time. A timer subclass
// records each toggle (toggle_state goes through change_state) with its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hibtimer.h"
#include "sim_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class RecordingTimer : public hibTimer {
 public:
  using hibTimer::hibTimer;

  struct Toggle {
    Clock::time_point at;
    bool state;
  };

  void change_state(bool new_state) override {
    hibTimer::change_state(new_state);
    std::function<void(size_t)> hook;
    size_t count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      toggles_.push_back({Clock::now(), new_state});
      count = toggles_.size();
      hook = on_toggle_;
    }
    if (hook) hook(count);
  }

  std::vector<Toggle> toggles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return toggles_;
  }
  size_t toggle_count() const { return toggles().size(); }
  // Runs on the phase worker after the n-th toggle (from 1).
  void on_toggle(std::function<void(size_t)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_toggle_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Toggle> toggles_;
  std::function<void(size_t)> on_toggle_;
};

// Runs start() on a thread of its own.
class Runner {
 public:
  explicit Runner(hibTimer& timer) : thread_([this, &timer] {
    timer.start();
    done_ = true;
  }) {}
  ~Runner() {
    if (thread_.joinable()) thread_.join();
  }
  bool finishes(double timeout_s = 10.0) { return hibtest::wait_until([this] { return done_.load(); }, timeout_s); }
  bool done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

long long ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TEST(Timer, ConstructorsSetTheTimesAndTheCount) {
  hibTimer plain;
  EXPECT_EQ(plain.timeOn(), 0);
  EXPECT_EQ(plain.timeOff(), 0);
  EXPECT_EQ(plain.repetitions(), -1);
  EXPECT_FALSE(plain.state());

  hibTimer same(500, 0, 3);  // an off time of 0 takes the on time
  EXPECT_EQ(same.timeOn(), 500);
  EXPECT_EQ(same.timeOff(), 500);
  EXPECT_EQ(same.repetitions(), 3);

  hibTimer open(300, 700, 0);
  EXPECT_EQ(open.timeOn(), 300);
  EXPECT_EQ(open.timeOff(), 700);
  EXPECT_EQ(open.repetitions(), 0);

  open.setTimeOff(0);  // only the constructor substitutes the on time
  EXPECT_EQ(open.timeOff(), 0);
  open.setTimeOn(-4);
  open.setRepetitions(9);
  EXPECT_EQ(open.timeOn(), -4);
  EXPECT_EQ(open.repetitions(), 9);
}

TEST(Timer, ChangeStateOnlyStoresAndNothingEverEmits) {
  RecordingTimer timer(1, 1, 2);
  int emitted = 0;
  timer.state_changed.connect([&](bool) { ++emitted; });
  timer.change_state(true);
  timer.change_state(true);
  EXPECT_TRUE(timer.state());
  timer.change_state(false);
  timer.start();
  EXPECT_EQ(timer.toggle_count(), 3u + 4u);
  EXPECT_EQ(emitted, 0);
}

TEST(Timer, ACountedRunIsOffThenOnCycleAfterCycle) {
  RecordingTimer timer(40, 60, 2);
  const Clock::time_point begun = Clock::now();
  timer.start();
  const Clock::time_point returned = Clock::now();

  const auto toggles = timer.toggles();
  ASSERT_EQ(toggles.size(), 4u);
  // Each phase begins where the previous one ended: false for the off time,
  // then true for the on time.
  Clock::time_point phase_start = begun;
  for (size_t i = 0; i < toggles.size(); ++i) {
    const bool off_phase = i % 2 == 0;
    EXPECT_EQ(toggles[i].state, off_phase) << "toggle " << i;
    EXPECT_GE(ms_between(phase_start, toggles[i].at), off_phase ? 60 : 40) << "toggle " << i;
    phase_start = toggles[i].at;
  }
  EXPECT_GE(ms_between(begun, returned), 200);
  EXPECT_FALSE(timer.state());
  EXPECT_EQ(timer.repetitions(), 2);
}

TEST(Timer, LoweringTheCountMidRunEndsTheRunAfterTheCurrentCycle) {
  RecordingTimer timer(5, 5, 10);
  // During the second cycle's on phase, below the one cycle already run.
  timer.on_toggle([&](size_t n) {
    if (n == 3) timer.setRepetitions(1);
  });
  timer.start();
  EXPECT_EQ(timer.toggle_count(), 4u);
  EXPECT_FALSE(timer.state());
}

TEST(Timer, StopDuringACountedRunLeavesTheRemainingCyclesWithoutToggles) {
  RecordingTimer timer(5, 5, 4);
  timer.on_toggle([&](size_t n) {
    if (n == 1) timer.stop();  // the first off phase just ended
  });
  Runner run(timer);
  ASSERT_TRUE(run.finishes());
  EXPECT_EQ(timer.toggle_count(), 1u);
  EXPECT_TRUE(timer.state()) << "an odd number of toggles leaves the state inverted";
}

TEST(Timer, AnOpenRunEndsAfterStopWithTheSleepingPhaseTogglingOnce) {
  RecordingTimer timer(300, 20, 0);
  Runner run(timer);
  ASSERT_TRUE(hibtest::wait_until([&] { return timer.toggle_count() >= 1; }));
  // Usually inside the on phase (300 ms); a test thread held up past it stops
  // the timer in a later phase instead. Whichever phase is asleep at the stop
  // still toggles once when it wakes, and the state follows the toggles.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timer.stop();
  const size_t before = timer.toggle_count();
  ASSERT_TRUE(run.finishes());
  EXPECT_EQ(timer.toggle_count(), before + 1);
  EXPECT_EQ(timer.state(), timer.toggle_count() % 2 == 1);
}

TEST(Timer, ADefaultTimerRunsUntilStoppedTogglingWithoutSleeping) {
  RecordingTimer timer;
  Runner run(timer);
  // Every phase is a new thread, so how many fit in a while depends on the
  // machine; what matters is that the run goes on until it is stopped.
  EXPECT_TRUE(hibtest::wait_until([&] { return timer.toggle_count() > 10; }, 10.0));
  EXPECT_FALSE(run.done()) << "a run without a count ended by itself";
  timer.stop();
  ASSERT_TRUE(run.finishes());
}

TEST(Timer, ARunNeverHasMoreThanOnePhaseWorkerAlive) {
  // Each of the first phase workers is held after its toggle for far longer
  // than a phase. Were a second worker alive beside it, that one would toggle
  // meanwhile; with one worker at a time the run waits for the held one.
  constexpr size_t kHeld = 6;
  RecordingTimer timer(5, 5, 0);
  std::atomic<size_t> released{0};
  std::atomic<int> toggled_while_held{0};
  timer.on_toggle([&](size_t n) {
    if (n > kHeld) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (timer.toggle_count() != n) ++toggled_while_held;
    released = n;
  });
  Runner run(timer);
  ASSERT_TRUE(hibtest::wait_until([&] { return released.load() == kHeld; }, 30));
  timer.stop();
  ASSERT_TRUE(run.finishes());
  EXPECT_EQ(toggled_while_held.load(), 0);
  EXPECT_GE(timer.toggle_count(), kHeld);
}

}  // namespace
