// The board keeps exact time when its timer thread wakes late: a client's
// READ, bank reads and TICK see a scheduled edge at its due time while the
// timer thread is held past it, the edge happens once, and the record stamps
// it with its due time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "client_test.h"
#include "sim_fixture.h"
#include "timed_outputs_client.h"

namespace {

using pigd::sim::Board;

// Holds the timer thread at one due time until released (and at most 10 s).
class TimerHold {
 public:
  explicit TimerHold(Board& board, uint64_t due_us) : board_(board) {
    board.timer().set_timer_wake_hook([this, due_us](uint64_t due) {
      if (due != due_us) return;
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      woke_.notify_all();
      // Bounded, so a failing test cannot hang the suite.
      released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
    });
  }
  ~TimerHold() {
    release();
    board_.timer().set_timer_wake_hook(nullptr);
  }
  bool wait_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    return woke_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

 private:
  Board& board_;
  std::mutex mutex_;
  std::condition_variable woke_, released_;
  bool held_ = false, release_ = false;
};

class SimLateTimer : public hibtest::ClientTest {};

constexpr unsigned kLine = 23;
constexpr unsigned kBank2Line = 40;
constexpr uint64_t kLeadUs = 20000;
// How far past the edge the client keeps polling while the thread is held.
constexpr uint32_t kHeldPastUs = 5000;

// Schedules `level` on both lines at a time the timer thread is held at, and
// polls the lines like a client: READ, both bank reads, each between two
// TICKs. A level that the board did not have at some moment between the two
// ticks is stale. Returns the due tick.
uint32_t watch_held_edge(int pi, unsigned level) {
  Board& board = hibtest::board();
  // The timer thread is held at an action of its own before the edge is
  // scheduled or anyone polls, so nothing else can run that action first.
  const uint64_t hold_us = board.system().now_us() + kLeadUs;
  TimerHold hold(board, hold_us);
  board.timer().schedule_at(hold_us, [] {});
  EXPECT_TRUE(hold.wait_held());
  const uint64_t due_us = board.system().now_us() + kLeadUs;
  const uint32_t due_tick = board.timer().tick_at(due_us);
  board.timer().schedule_at(due_us, [&board, level] {
    board.drivers().drive(kLine, level);
    board.drivers().drive(kBank2Line, level);
  });
  auto expected = [&](uint32_t tick) { return int32_t(tick - due_tick) >= 0 ? level : 1 - level; };
  auto fits = [&](unsigned seen, uint32_t before, uint32_t after) {
    return seen == expected(before) || seen == expected(after);
  };
  unsigned after_due = 0;
  for (;;) {
    const uint32_t before = get_current_tick(pi);
    const int read = gpio_read(pi, kLine);
    const uint32_t bank1 = read_bank_1(pi);
    const uint32_t bank2 = read_bank_2(pi);
    const uint32_t after = get_current_tick(pi);
    EXPECT_TRUE(fits(unsigned(read), before, after))
        << "READ " << read << " between ticks " << int32_t(before - due_tick) << " and "
        << int32_t(after - due_tick) << " from the edge";
    EXPECT_TRUE(fits((bank1 >> kLine) & 1, before, after)) << "bank 1";
    EXPECT_TRUE(fits((bank2 >> (kBank2Line - 32)) & 1, before, after)) << "bank 2";
    if (int32_t(before - due_tick) >= 0) ++after_due;
    if (int32_t(before - due_tick) > int32_t(kHeldPastUs) || ::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(after_due, 0u);
  return due_tick;
}

TEST_F(SimLateTimer, ReadsBankReadsAndTickSeeEdgesAtTheirDueTimesWhileTheTimerIsHeld) {
  Board& board = hibtest::board();
  board.record().clear_record();
  const uint32_t rise_tick = watch_held_edge(pi, 1);
  const uint32_t fall_tick = watch_held_edge(pi, 0);

  // Each edge happened once, stamped with its due time, although the timer
  // thread, once released, came to it too.
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  for (unsigned gpio : {kLine, kBank2Line}) {
    const std::vector<pigd::sim::LevelChange> changes = board.record().level_changes(gpio);
    ASSERT_EQ(changes.size(), 2u) << gpio;
    EXPECT_EQ(changes[0].level, 1u);
    EXPECT_EQ(changes[0].tick, rise_tick);
    EXPECT_EQ(changes[1].level, 0u);
    EXPECT_EQ(changes[1].tick, fall_tick);
  }
}

TEST_F(SimLateTimer, TheTimerThreadTakesOverWhatNoClientAskedFor) {
  Board& board = hibtest::board();
  board.record().clear_record();
  const uint64_t due_us = board.system().now_us() + kLeadUs;
  TimerHold hold(board, due_us);
  board.timer().schedule_at(due_us, [&board] { board.drivers().drive(kLine, 1); });
  ASSERT_TRUE(hold.wait_held());
  ASSERT_TRUE(board.record().level_changes(kLine).empty());
  hold.release();
  // Nobody reads: the timer thread runs the edge, late, at its due time.
  ASSERT_TRUE(hibtest::wait_until([&] { return board.record().level_changes(kLine).size() == 1; }));
  EXPECT_EQ(board.record().level_changes(kLine)[0].tick, board.timer().tick_at(due_us));
}

}  // namespace
