// The beeper's tones and tunes, judged from the board's record of the line,
// and the arithmetic that decides a tone's cycles and half period.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "command_log.h"
#include "hibbeeper.h"
#include "pigsim/output_model.hpp"
#include "sim_fixture.h"

using hibtest::writes_to;

namespace {

constexpr unsigned kLine = 12;

// Waits until the line has had `count` writes and then stays quiet for a
// while, so a worker writing more than it should is caught.
bool settles_at(size_t count) {
  if (!hibtest::wait_until([&] { return writes_to(kLine).size() >= count; }, 20.0)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  return writes_to(kLine).size() == count;
}

uint32_t median_length(std::vector<pigd::sim::Pulse> pulses) {
  std::sort(pulses.begin(), pulses.end(),
            [](const pigd::sim::Pulse& a, const pigd::sim::Pulse& b) { return a.length_us < b.length_us; });
  return pulses.empty() ? 0 : pulses[pulses.size() / 2].length_us;
}

class BeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
    beeper = std::make_unique<hibBeeper>(hibrix::bcm_t(kLine));
    hibtest::board().record().clear_record();
  }
  std::unique_ptr<hibBeeper> beeper;
  pigd::sim::OutputModel line{hibtest::board(), "beeper", kLine};
};

TEST(BeeperArithmetic, CycleCountAndHalfPeriodTruncateTowardZero) {
  struct Case {
    double frequency, duration;
    int cycles, half_period_ms;
  };
  const Case cases[] = {
      {250, 0.5, 125, 2},  {440, 1.0, 440, 1},  // 1.136 ms truncated
      {1000, 1.0, 1000, 0}, {500, 0.1, 50, 1},  {501, 0.1, 50, 0},
      {0, 2.0, 0, 0},      {2.0, 0.4, 0, 250},  // 0.8 cycles
      // Not positive: nothing plays, although -250 Hz for -0.5 s multiplies to 125.
      {-250, -0.5, 0, 0},  {-250, 0.5, 0, 0},  {250, -0.5, 0, 2},
      {NAN, 1.0, 0, 0},    {1e12, 1e12, 2147483647, 0},
      // Not finite: nothing plays, as for NaN.
      {INFINITY, 1.0, 0, 0}, {440, INFINITY, 0, 1}, {-INFINITY, 1.0, 0, 0}, {250, NAN, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hibBeeper::cycle_count(c.frequency, c.duration), c.cycles) << c.frequency << " Hz, " << c.duration << " s";
    EXPECT_EQ(hibBeeper::half_period_ms(c.frequency), c.half_period_ms) << c.frequency << " Hz";
  }
}

TEST_F(BeeperTest, A250HzToneOfHalfASecondIs125PulsesOfTwoMilliseconds) {
  beeper->play_tone(250, 0.5);
  ASSERT_TRUE(settles_at(250));

  const auto writes = writes_to(kLine);
  for (size_t i = 0; i < writes.size(); ++i) ASSERT_EQ(writes[i], i % 2 == 0 ? 1u : 0u) << "write " << i;
  const auto pulses = line.high_pulses();
  ASSERT_EQ(pulses.size(), 125u);
  for (const auto& pulse : pulses) EXPECT_GE(pulse.length_us, 2000u);
  EXPECT_LT(median_length(pulses), 6000u);
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
}

TEST_F(BeeperTest, Above500HzTheHighLowPairsFollowBackToBack) {
  beeper->play_tone(1000, 1.0);
  ASSERT_TRUE(settles_at(2000));
  const auto pulses = line.high_pulses();
  EXPECT_EQ(pulses.size(), 1000u);
  // No sleep between the writes: far below the 1 ms the smallest sleep would take.
  EXPECT_LT(median_length(pulses), 900u);
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
}

TEST_F(BeeperTest, TonesWithoutCyclesWriteNothing) {
  beeper->play_tone(0, 2.0);
  beeper->play_tone(2.0, 0.4);
  beeper->play_tone(-250, -0.5);
  beeper->play_tone(-250, 0.5);
  beeper->play_tone(INFINITY, 0.5);
  beeper->play_tone(440, INFINITY);
  beeper->play_tune({}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(writes_to(kLine).empty());
}

TEST_F(BeeperTest, ATuneWithListsOfUnequalLengthEndsWithTheShorterList) {
  // 250 Hz for 8 ms: two cycles, four writes, per tone played.
  beeper->play_tune({250, 250, 250}, {0.008});
  EXPECT_TRUE(settles_at(4));
  hibtest::board().record().clear_record();
  beeper->play_tune({250}, {0.008, 0.008, 0.008});
  EXPECT_TRUE(settles_at(4));
}

TEST_F(BeeperTest, ATuneReturnsAtOnceAndItsTonesSoundTogether) {
  beeper->play_tune({250, 125}, {0.016, 0.032});  // 4 cycles each, of 4 and 8 ms
  const uint32_t returned = hibtest::board().system().tick();
  ASSERT_TRUE(settles_at(16));
  uint32_t last_write = 0;
  for (const auto& record : hibtest::board().record().commands())
    if (record.cmd == hibtest::cmd::kWrite && record.p1 == kLine) last_write = record.tick;
  EXPECT_GT(int32_t(last_write - returned), 0) << "play_tune waited for its tones";
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
}

TEST_F(BeeperTest, WaitReturnsOnceEveryToneHasPlayedToItsEnd) {
  beeper->wait();  // nothing plays: at once
  beeper->play_tone(250, 0.02);   // 5 cycles: 10 writes
  beeper->play_tone(125, 0.032);  // 4 cycles: 8 writes
  beeper->wait();
  EXPECT_EQ(writes_to(kLine).size(), 18u) << "wait() returned before the tones' last writes";
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
}

// A beeper destroyed while its tones play ends them: the destructor wakes
// their workers and waits for them, so none writes the line (or touches the
// beeper) afterwards, and the line is left low.
TEST_F(BeeperTest, DestroyingABeeperEndsItsTonesAndLeavesTheLineLow) {
  beeper->play_tone(2, 1000);  // 250 ms a level, for over a quarter of an hour
  beeper->play_tone(4, 1000);
  ASSERT_TRUE(hibtest::wait_until([] { return writes_to(kLine).size() >= 2; }, 10.0));
  beeper.reset();
  const size_t writes = writes_to(kLine).size();
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(writes_to(kLine).size(), writes) << "a tone went on after its beeper";
}

}  // namespace
