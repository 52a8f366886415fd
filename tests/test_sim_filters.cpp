// Glitch filter, noise filter and watchdogs, as the reports show them. The
// level changes are scheduled actions, which the board stamps with their due
// times, so the expected report ticks are exact however loaded the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "report_log.h"
#include "sim_fixture.h"

namespace {

using pigd::sim::Board;

using hibtest::Report;
using hibtest::ReportLog;

class SimFilters : public ::testing::Test {
 protected:
  void SetUp() override { hibtest::reset_board(); }
  static constexpr uint64_t kPassUs = 900;

  // The timeline starts at the first action, from the board's time once the
  // test's own set-up is done (however long that took), on a pass of the
  // daemon's alert loop, in which watchdogs fire.
  uint64_t start() {
    if (base == 0) base = (board.system().now_us() + 20000) / kPassUs * kPassUs + kPassUs;
    return base;
  }
  void at(uint64_t offset_us, std::function<void()> action) { board.timer().schedule_at(start() + offset_us, std::move(action)); }
  // Schedules the end marker and waits for it and for the reports it leaves.
  void run_until(uint64_t offset_us) {
    std::atomic<bool> done{false};
    at(offset_us, [&] { done = true; });
    ASSERT_TRUE(hibtest::wait_until([&] { return done.load(); }));
    ASSERT_TRUE(board.notify().wait_reports_delivered());
  }
  std::vector<std::pair<unsigned, uint32_t>> levels_and_ticks(const std::vector<Report>& reports, unsigned gpio) {
    std::vector<std::pair<unsigned, uint32_t>> result;
    for (const Report& r : reports) result.emplace_back((r.level >> gpio) & 1, r.tick);
    return result;
  }
  uint32_t tick(uint64_t offset_us) { return board.timer().tick_at(start() + offset_us); }

  Board& board = hibtest::board();
  uint64_t base = 0;  // 0: not started
};

TEST_F(SimFilters, GlitchFilterReportsOnlyStableLevelsAtTheMomentTheyBecameStable) {
  ReportLog log(board, 1u << 16);
  ASSERT_EQ(board.notify().set_glitch_filter(16, 1000), 0);
  std::atomic<int> raw_during_glitch{-1};
  std::atomic<uint32_t> reported_during_glitch{1};
  at(0, [&] { board.drivers().drive(16, 1); });
  at(100, [&] {
    raw_during_glitch = board.lines().read(16);
    reported_during_glitch = board.notify().reported_bank1() & (1u << 16);
  });
  at(300, [&] { board.drivers().drive(16, 0); });
  at(2000, [&] { board.drivers().drive(16, 1); });
  at(5000, [&] { board.drivers().drive(16, 0); });
  at(7000, [&] { board.drivers().drive(16, 1); });
  at(7999, [&] { board.drivers().drive(16, 0); });
  at(11000, [&] { board.drivers().drive(16, 1); });
  at(11200, [&] { board.notify().set_glitch_filter(16, 0); });
  run_until(14000);

  EXPECT_EQ(raw_during_glitch.load(), 1) << "READ sees the raw level";
  EXPECT_EQ(reported_during_glitch.load(), 0u);
  const std::vector<std::pair<unsigned, uint32_t>> expected = {
      {1, tick(3000)}, {0, tick(6000)}, {1, tick(11200)}};
  EXPECT_EQ(levels_and_ticks(log.reports(0), 16), expected);
  EXPECT_EQ(board.record().level_changes(16).size(), 7u) << "the record has every raw change";
}

TEST_F(SimFilters, NoiseFilterReportsFreelyForActiveAfterSteady) {
  ReportLog log(board, 1u << 16);
  at(0, [&] { board.notify().set_noise_filter(16, 1000, 3000); });
  at(200, [&] { board.drivers().drive(16, 1); });
  at(400, [&] { board.drivers().drive(16, 0); });
  at(600, [&] { board.drivers().drive(16, 1); });  // stable from here: reported at 1600, active until 4600
  at(2000, [&] { board.drivers().drive(16, 0); });
  at(2100, [&] { board.drivers().drive(16, 1); });
  at(5000, [&] { board.drivers().drive(16, 0); });  // settling again: too short to count
  at(5500, [&] { board.drivers().drive(16, 1); });  // stable from here: active 6500 to 9500
  at(7000, [&] { board.drivers().drive(16, 0); });
  run_until(12000);

  const std::vector<std::pair<unsigned, uint32_t>> expected = {
      {1, tick(1600)}, {0, tick(2000)}, {1, tick(2100)}, {0, tick(7000)}};
  EXPECT_EQ(levels_and_ticks(log.reports(0), 16), expected);
}

TEST_F(SimFilters, WatchdogReportsWhenTheLineIsQuietAndRepeats) {
  ReportLog log(board, 1u << 8);
  at(0, [&] { board.lines().set_watchdog(8, 20); });
  // Line 8 pulls up: 0 at 5 ms, 1 at 10 ms, ... the last change at 100 ms.
  for (uint64_t t = 5000; t <= 100000; t += 5000) at(t, [&, t] { board.drivers().drive(8, (t / 5000 + 1) & 1); });
  at(150000, [&] { board.lines().set_watchdog(8, 0); });  // on the timeline: a late test thread sees no third
  run_until(150000);

  const std::vector<Report> dogs = log.reports(0x20 | 8);
  ASSERT_EQ(dogs.size(), 2u) << "none while the line changes, then one per timeout";
  // Each at the first pass of the alert loop after 20 ms of quiet: the last
  // change at 100 ms, passes every 0.9 ms.
  EXPECT_EQ(dogs[0].tick, tick(120600));
  EXPECT_EQ(dogs[1].tick, tick(141300));
  EXPECT_EQ(log.reports(0).size(), 20u);
}

TEST_F(SimFilters, AWatchdogFiresInTheAlertLoopsPassesSoItsPeriodIsLonger) {
  ReportLog log(board, 1u << 8);
  at(0, [&] { board.lines().set_watchdog(8, 50); });
  at(500000, [&] { board.lines().set_watchdog(8, 0); });
  run_until(500000);
  // 50 ms is 55.6 passes: every timeout comes at the 56th, 50.4 ms on, so 9
  // in half a second where an exact timer would give 10.
  std::vector<uint32_t> ticks;
  for (const Report& r : log.reports(0x20 | 8)) ticks.push_back(r.tick);
  std::vector<uint32_t> expected;
  for (uint64_t at_us = 50400; at_us < 500000; at_us += 50400) expected.push_back(tick(at_us));
  EXPECT_EQ(ticks, expected);
}

TEST_F(SimFilters, WatchdogGoesOnlyToHandlesWatchingTheLine) {
  ReportLog watching(board, 1u << 8);
  ReportLog other(board, 1u << 9);
  board.notify().inject_watchdog(8);
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  EXPECT_EQ(watching.reports(0x28).size(), 1u);
  EXPECT_TRUE(other.reports(0x28).empty());
}

}  // namespace
