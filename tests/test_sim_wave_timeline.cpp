// Waves on the board's own timeline: sends made from scheduled actions, so
// the send time is exact and the lead-in, the seams between waves and what
// the filters, reports, level listeners and the VCD see are checked to the
// microsecond.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pigsim/vcd_writer.hpp"
#include "report_log.h"
#include "sim_fixture.h"
#include "temp_file.h"

namespace {

using pigd::sim::Board;
using Pulse = pigd::WavePulse;

constexpr unsigned kA = 16, kB = 17;
constexpr uint32_t bit(unsigned gpio) { return 1u << gpio; }

class SimWaveTimeline : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::reset_board();
    ASSERT_EQ(board.lines().set_mode(kA, pigd::kOutput), 0);
    ASSERT_EQ(board.lines().set_mode(kB, pigd::kOutput), 0);
  }
  // The timeline starts at the first action, from the board's time once the
  // test's own set-up (report logs, listeners, the VCD, the waves) is done:
  // under an emulator that set-up alone can take longer than the lead.
  uint64_t start() {
    if (base == 0) base = board.system().now_us() + 20000;
    return base;
  }

  int create(const std::vector<Pulse>& pulses) {
    const int added = board.waves().wave_add_generic(pulses);
    return added < 0 ? added : board.waves().wave_create();
  }
  void at(uint64_t offset_us, std::function<void()> action) { board.timer().schedule_at(start() + offset_us, std::move(action)); }
  void run_until(uint64_t offset_us) {
    std::atomic<bool> done{false};
    at(offset_us, [&] { done = true; });
    ASSERT_TRUE(hibtest::wait_until([&] { return done.load(); }));
    ASSERT_TRUE(board.notify().wait_reports_delivered());
  }
  uint32_t tick(uint64_t offset_us) { return board.timer().tick_at(start() + offset_us); }
  std::vector<std::pair<unsigned, uint32_t>> changes(unsigned gpio) const {
    std::vector<std::pair<unsigned, uint32_t>> result;
    for (const pigd::sim::LevelChange& c : board.record().level_changes(gpio)) result.emplace_back(c.level, c.tick);
    return result;
  }

  Board& board = hibtest::board();
  uint64_t base = 0;  // 0: not started
};

// A takes 20 µs of lead-in and 150 µs of pulses, so it ends at 170. B, sent at 60 in mode 2, waits
// for that end and has no lead-in of its own: it rises at 170 and falls at 200.
TEST_F(SimWaveTimeline, TheFirstEdgeComesAfterTheLeadInAndOneShotSyncFollowsWithoutGap) {
  const int a = create({{bit(kA), 0, 100}, {0, bit(kA), 50}});
  const int b = create({{bit(kB), 0, 30}, {0, bit(kB), 0}});
  ASSERT_GE(b, 0);
  at(0, [&] { board.waves().wave_send(unsigned(a), 0); });
  at(60, [&] { board.waves().wave_send(unsigned(b), 2); });
  run_until(1000);
  using Changes = std::vector<std::pair<unsigned, uint32_t>>;
  EXPECT_EQ(changes(kA), (Changes{{1, tick(20)}, {0, tick(120)}}));
  EXPECT_EQ(changes(kB), (Changes{{1, tick(170)}, {0, tick(200)}}));
  EXPECT_EQ(board.waves().wave_busy(), 0);
}

// The second send of A at 50 drops the first: lead-in to 70, high to 170, low to 270. B, sent in
// mode 3, starts there and repeats.
TEST_F(SimWaveTimeline, AOneShotRestartsAWaveAndARepeatingSyncWaveKeepsGoing) {
  const int a = create({{bit(kA), 0, 100}, {0, bit(kA), 100}});
  const int b = create({{bit(kB), 0, 10}, {0, bit(kB), 40}});
  ASSERT_GE(b, 0);
  at(0, [&] { board.waves().wave_send(unsigned(a), 0); });
  at(50, [&] { board.waves().wave_send(unsigned(a), 0); });  // aborts, lead-in again
  at(100, [&] { board.waves().wave_send(unsigned(b), 3); });
  std::atomic<int> busy{-1};
  // Asked from an action, so that the answer belongs to offset 600 exactly, one microsecond before
  // the halt.
  at(600, [&] { busy = board.waves().wave_busy(); });
  at(601, [&] { board.waves().wave_halt(); });
  // Without the halt B would rise again at 620 and 670, so running on to 700 would show it.
  run_until(700);
  using Changes = std::vector<std::pair<unsigned, uint32_t>>;
  // A rose at 20, the restart set it again at 70 (no change), fell at 170.
  EXPECT_EQ(changes(kA), (Changes{{1, tick(20)}, {0, tick(170)}}));
  // B hooked onto A's end (270) and repeats every 50 µs.
  Changes expected_b;
  // The last pass before the halt rises at 570 and falls at 580, which makes seven passes.
  for (uint64_t t = 270; t < 600; t += 50) {
    expected_b.push_back({1, tick(t)});
    expected_b.push_back({0, tick(t + 10)});
  }
  EXPECT_EQ(changes(kB), expected_b);
  EXPECT_EQ(busy.load(), 1);
}

TEST_F(SimWaveTimeline, FiltersReportsListenersAndTheVcdSeeEachEdgeAtItsTick) {
  hibtest::ReportLog log(board, bit(kA) | bit(kB));
  ASSERT_EQ(board.notify().set_glitch_filter(kB, 500), 0);
  std::mutex mutex;
  std::vector<std::pair<unsigned, uint32_t>> heard;
  const int listener = board.listeners().add_level_listener([&](unsigned gpio, unsigned level, uint32_t t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (gpio == kA) heard.emplace_back(level, t);
  });
  hibtest::TempFile vcd_file("");
  pigd::sim::VcdWriter vcd(board, vcd_file.path(), {kA});
  ASSERT_TRUE(vcd.ok()) << vcd.error();

  // A: pulses of 7 and 3 µs; B: a 100 µs glitch, then 2000 µs high.
  const int id = create({{bit(kA) | bit(kB), 0, 7},
                         {0, bit(kA), 3},
                         {bit(kA), 0, 90},
                         {0, bit(kA) | bit(kB), 100},
                         {bit(kB), 0, 2000},
                         {0, bit(kB), 0}});
  ASSERT_GE(id, 0);
  at(0, [&] { board.waves().wave_send(unsigned(id), 0); });
  run_until(5000);
  vcd.close();
  board.listeners().remove_level_listener(listener);

  using Changes = std::vector<std::pair<unsigned, uint32_t>>;
  const Changes a = {{1, tick(20)}, {0, tick(27)}, {1, tick(30)}, {0, tick(120)}};
  EXPECT_EQ(changes(kA), a);
  EXPECT_EQ(heard, a);
  Changes reported_a, reported_b;
  for (const hibtest::Report& r : log.reports(0)) {
    if (!reported_a.empty() ? ((r.level >> kA) & 1) != reported_a.back().first : (r.level >> kA) & 1)
      reported_a.emplace_back((r.level >> kA) & 1, r.tick);
    if (!reported_b.empty() ? ((r.level >> kB) & 1) != reported_b.back().first : (r.level >> kB) & 1)
      reported_b.emplace_back((r.level >> kB) & 1, r.tick);
  }
  EXPECT_EQ(reported_a, a);
  // The glitch filter passes B's long pulse only, once steady for 500 µs.
  EXPECT_EQ(reported_b, (Changes{{1, tick(220 + 500)}, {0, tick(2220 + 500)}}));

  // The VCD's changes of A, counted from its first.
  std::ifstream in(vcd_file.path());
  std::string line;
  uint64_t time = 0;
  bool body = false;
  std::vector<std::pair<unsigned, uint64_t>> traced;
  while (std::getline(in, line)) {
    if (line == "$end") body = true;
    if (!body || line.empty()) continue;
    if (line[0] == '#') time = std::stoull(line.substr(1));
    if (line == "0!" || line == "1!") traced.emplace_back(unsigned(line[0] - '0'), time);
  }
  ASSERT_FALSE(traced.empty());
  const uint64_t first = traced.front().second;
  for (auto& change : traced) change.second -= first;
  EXPECT_EQ(traced, (std::vector<std::pair<unsigned, uint64_t>>{{1, 0}, {0, 7}, {1, 10}, {0, 100}}));
}

}  // namespace
