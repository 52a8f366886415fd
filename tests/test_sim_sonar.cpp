// The simulated range finder at the pins: the trigger it answers, the echo's
// delay and length, nothing in range, a stuck echo, and its board-line and
// script syntax.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pigsim/device.hpp"
#include "pigsim/output_model.hpp"
#include "pigsim/sonar_model.hpp"
#include "sim_fixture.h"

namespace {

using pigd::sim::SonarModel;

constexpr unsigned kTrig = 20;
constexpr unsigned kEcho = 21;

class SonarModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
    hibtest::board().lines().set_mode(kTrig, pigd::kOutput);
    model = std::make_unique<SonarModel>(hibtest::board(), kTrig, kEcho, 50.0);
    hibtest::board().record().clear_record();
  }

  // Pulses the trigger through the daemon's own trigger command and returns
  // the echo line's pulses once one has ended (the whole timeout when none
  // comes), and in `waited_us` the board time from the trigger until then.
  std::vector<pigd::sim::Pulse> trigger_and_wait(unsigned pulse_us, double timeout_s = 5.0) {
    const uint64_t triggered = hibtest::board().system().now_us();
    EXPECT_EQ(hibtest::board().lines().trigger(kTrig, pulse_us, 1), 0);
    hibtest::wait_until([] { return !pigd::sim::pulses(hibtest::board().record().level_changes(kEcho)).empty(); }, timeout_s);
    waited_us = hibtest::board().system().now_us() - triggered;
    return pigd::sim::pulses(hibtest::board().record().level_changes(kEcho));
  }

  // The echo as the record shows it: never shorter than the model's length
  // for the distance. The fall is timed from when the echo really rose, and
  // the record stamps the rise at its due time, so a rise run late by a busy
  // timer thread shows as a longer echo; but the fall cannot be stamped after
  // it was seen, nor the rise before the trigger and the echo's delay, which
  // bounds it by the time the whole measurement took.
  void expect_echo_of(const pigd::sim::Pulse& echo, uint32_t length_us) {
    EXPECT_GE(echo.length_us, length_us);
    EXPECT_LE(echo.length_us, waited_us - SonarModel::kEchoDelayUs)
        << "longer than the time from the trigger until it was seen";
  }
  uint64_t waited_us = 0;
  // Far longer than an echo of 50 cm takes to come and go.
  static constexpr double kNoEchoWait = 0.1;

  uint32_t trigger_fall_tick() {
    for (const auto& change : hibtest::board().record().level_changes(kTrig))
      if (change.level == 0) return change.tick;
    return 0;
  }

  std::unique_ptr<SonarModel> model;
};

TEST(SonarModelTiming, TheEchoIsTheRoundTripAtTheSpeedTheLibraryAssumes) {
  // 2 x 50 cm at 0.034029 cm per microsecond.
  EXPECT_EQ(SonarModel::echo_length_us(50), 2939u);
  EXPECT_EQ(SonarModel::echo_length_us(17.0145), 1000u);
  EXPECT_EQ(SonarModel::echo_length_us(400), 23509u);
  EXPECT_EQ(SonarModel::echo_length_us(400.5), SonarModel::kNoEchoUs);
  EXPECT_EQ(SonarModel::echo_length_us(0), 1u);
}

TEST_F(SonarModelTest, ATriggerOfTenMicrosecondsRaisesTheEchoHalfAMillisecondAfterItEnds) {
  const auto echoes = trigger_and_wait(10);
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(uint32_t(echoes[0].start_tick - trigger_fall_tick()), SonarModel::kEchoDelayUs);
  expect_echo_of(echoes[0], SonarModel::echo_length_us(50));
  EXPECT_EQ(model->echoes(), 1u);
  EXPECT_EQ(hibtest::board().lines().read(kEcho), 0);
}

TEST_F(SonarModelTest, AShorterTriggerIsIgnored) {
  EXPECT_TRUE(trigger_and_wait(9, kNoEchoWait).empty());
  EXPECT_EQ(model->short_triggers(), 1u);
  EXPECT_EQ(model->echoes(), 0u);
}

TEST_F(SonarModelTest, WithNothingInRangeTheEchoFallsAfter38Milliseconds) {
  ASSERT_EQ(model->perform("nothing", {}), "");
  EXPECT_LT(model->distance(), 0.0);
  const auto echoes = trigger_and_wait(20);
  ASSERT_EQ(echoes.size(), 1u);
  expect_echo_of(echoes[0], SonarModel::kNoEchoUs);
}

TEST_F(SonarModelTest, MovingTheObstacleChangesTheNextEcho) {
  ASSERT_EQ(model->perform("distance", {"120.5"}), "");
  EXPECT_EQ(model->distance(), 120.5);
  const auto echoes = trigger_and_wait(20);
  ASSERT_EQ(echoes.size(), 1u);
  expect_echo_of(echoes[0], SonarModel::echo_length_us(120.5));
  EXPECT_EQ(model->status(), "obstacle 120.5 cm, 1 echoes");
}

TEST_F(SonarModelTest, AStuckEchoIgnoresTheTriggerUntilReleased) {
  ASSERT_EQ(model->perform("stuck", {"high"}), "");
  EXPECT_EQ(hibtest::board().lines().read(kEcho), 1);
  hibtest::board().record().clear_record();
  EXPECT_TRUE(trigger_and_wait(20, kNoEchoWait).empty());
  EXPECT_EQ(hibtest::board().lines().read(kEcho), 1);

  ASSERT_EQ(model->perform("stuck", {"low"}), "");
  EXPECT_EQ(hibtest::board().lines().read(kEcho), 0);
  hibtest::board().record().clear_record();
  EXPECT_TRUE(trigger_and_wait(20, kNoEchoWait).empty());
  EXPECT_EQ(model->echoes(), 0u);

  ASSERT_EQ(model->perform("stuck", {"off"}), "");
  EXPECT_EQ(trigger_and_wait(20).size(), 1u);
}

TEST_F(SonarModelTest, AResetLeavesTheSensorIdleAndWorking) {
  ASSERT_EQ(hibtest::board().lines().trigger(kTrig, 20, 1), 0);
  hibtest::reset_board();  // cancels the echo under way
  EXPECT_EQ(hibtest::board().lines().read(kEcho), 0);
  hibtest::board().lines().set_mode(kTrig, pigd::kOutput);
  hibtest::board().record().clear_record();
  EXPECT_EQ(trigger_and_wait(20).size(), 1u);
}

TEST(SonarModelSyntax, BoardLinesAndActionsWithBadWordsAreRefusedWithAReason) {
  pigd::sim::Board& board = hibtest::board();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case bad[] = {
      {{"23"}, "sonar takes TRIG ECHO [distance=CM]"},
      {{"23", "23"}, "sonar TRIG and ECHO must be different lines"},
      {{"23", "54"}, "sonar ECHO must be a whole number from 0 to 53, not '54'"},
      {{"23", "24", "distance=far"}, "distance must be a number of centimetres from 0 to 400, not 'far'"},
      {{"23", "24", "distance=500"}, "distance must be a number of centimetres from 0 to 400, not '500'"},
      {{"23", "24", "range=80"}, "sonar takes TRIG ECHO [distance=CM], not 'range=80'"},
      {{"23", "24", "distance=80", "x"}, "sonar takes TRIG ECHO [distance=CM]"},
  };
  for (const Case& c : bad) {
    std::string error;
    EXPECT_EQ(pigd::sim::make_device(board, "sonar", c.args, error), nullptr);
    EXPECT_EQ(error, c.error);
  }

  std::string error;
  auto sonar = pigd::sim::make_device(board, "sonar", {"23", "24", "distance=80"}, error);
  ASSERT_NE(sonar, nullptr) << error;
  EXPECT_EQ(sonar->kind(), "sonar");
  EXPECT_EQ(sonar->status(), "obstacle 80 cm, 0 echoes");
  EXPECT_EQ(sonar->perform("distance", {"-1"}), "distance must be a number of centimetres from 0 to 400, not '-1'");
  EXPECT_EQ(sonar->perform("distance", {}), "distance takes one number of centimetres");
  EXPECT_EQ(sonar->perform("stuck", {"sideways"}), "stuck takes one of high, low, off, not 'sideways'");
  EXPECT_EQ(sonar->perform("nothing", {"now"}), "nothing takes no arguments");
  EXPECT_EQ(sonar->perform("fly", {}), "unknown action 'fly' for a sonar (known: distance CM, nothing, stuck high|low|off)");
  EXPECT_EQ(sonar->perform("distance", {"400.5"}), "distance must be a number of centimetres from 0 to 400, not '400.5'");
  EXPECT_EQ(sonar->perform("nothing", {}), "");
  EXPECT_EQ(sonar->status(), "nothing in range, 0 echoes");

  auto none = pigd::sim::make_device(board, "sonar", {"5", "6", "distance=none"}, error);
  ASSERT_NE(none, nullptr) << error;
  EXPECT_EQ(none->status(), "nothing in range, 0 echoes");
}

TEST(OutputModelSyntax, LedBeeperAndBuzzerTakeOneLineAndOnlyShow) {
  pigd::sim::Board& board = hibtest::board();
  for (const char* kind : {"led", "beeper", "buzzer"}) {
    std::string error;
    EXPECT_EQ(pigd::sim::make_device(board, kind, {}, error), nullptr);
    EXPECT_EQ(error, std::string(kind) + " takes LINE");
    EXPECT_EQ(pigd::sim::make_device(board, kind, {"x"}, error), nullptr);
    EXPECT_EQ(error, std::string(kind) + " LINE must be a whole number from 0 to 53, not 'x'");
    auto device = pigd::sim::make_device(board, kind, {"13"}, error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_EQ(device->kind(), kind);
    EXPECT_EQ(device->perform("blink", {}), std::string("a ") + kind + " knows show, not 'blink'");
  }
}

TEST(OutputPulses, APulseIsAChangeToTheLevelClosedByTheNextChange) {
  const std::vector<pigd::sim::LevelChange> changes = {
      {100, 7, 1}, {350, 7, 0}, {4294967290u, 7, 1}, {6, 7, 0}, {20, 7, 1}};
  const auto high = pigd::sim::pulses(changes, 1);
  ASSERT_EQ(high.size(), 2u);  // the last rise is not closed yet
  EXPECT_EQ(high[0].start_tick, 100u);
  EXPECT_EQ(high[0].length_us, 250u);
  EXPECT_EQ(high[1].length_us, 12u) << "across the tick's wrap";
  const auto low = pigd::sim::pulses(changes, 0);
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[0].length_us, uint32_t(4294967290u - 350));
}

}  // namespace
