// The LED's pulse, judged from the board's record of the line: blink returns
// at once, holds the line for the on time, ignores its second argument, and
// writes the pin behind the state's back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "command_log.h"
#include "hibled.h"
#include "libhibrix.h"
#include "pigsim/output_model.hpp"
#include "sim_fixture.h"

using hibtest::writes_to;

namespace {

constexpr unsigned kLine = 18;
constexpr uint32_t kMs = 1000;  // board ticks are microseconds

class LedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
  }

  // Waits for the line's pulse: a change to high and back to low, and the
  // second write in the command record (which the board adds after the change).
  pigd::sim::Pulse wait_for_pulse() {
    pigd::sim::OutputModel led(hibtest::board(), "led", kLine);
    EXPECT_TRUE(hibtest::wait_until([&] { return !led.high_pulses().empty() && writes_to(kLine).size() >= 2; }, 10.0));
    const auto pulses = led.high_pulses();
    return pulses.empty() ? pigd::sim::Pulse{0, 0, 1} : pulses.front();
  }
};

// The one nanosleep request the buzzer and the timer make (through
// hibrix::sleep_millis) for a time in milliseconds.
TEST(SleepRequest, SplitsMillisecondsIntoSecondsAndNanoseconds) {
  struct Case {
    unsigned ms;
    uint64_t seconds, nanoseconds;
  };
  for (const Case c : {Case{1500, 1, 500000000}, Case{0, 0, 0}, Case{999, 0, 999000000}, Case{1000, 1, 0},
                       Case{4294967295u, 4294967, 295000000}}) {
    const hibrix::delay_interval request = hibrix::split_millis(c.ms);
    EXPECT_EQ(request.seconds, c.seconds) << c.ms << " ms";
    EXPECT_EQ(request.nanoseconds, c.nanoseconds) << c.ms << " ms";
  }
}

TEST_F(LedTest, BlinkReturnsBeforeThePulseEndsAndHoldsTheLineForTheOnTime) {
  hibLED led{hibrix::bcm_t(kLine)};
  hibtest::board().record().clear_record();

  led.blink(200, 0);
  const uint32_t returned = hibtest::board().system().tick();

  const pigd::sim::Pulse pulse = wait_for_pulse();
  const int32_t fall_after_return = int32_t(pulse.start_tick + pulse.length_us - returned);
  EXPECT_GT(fall_after_return, 0) << "the line fell before blink returned";
  EXPECT_GE(pulse.length_us, 200 * kMs);
  EXPECT_LT(pulse.length_us, 1000 * kMs);
  EXPECT_EQ(writes_to(kLine), (std::vector<uint32_t>{1, 0}));
  EXPECT_FALSE(led.state());
}

TEST_F(LedTest, TheSecondArgumentChangesNothing) {
  hibLED led{hibrix::bcm_t(kLine)};
  for (int second : {0, 900, -900}) {
    hibtest::board().record().clear_record();
    led.blink(60, second);
    const pigd::sim::Pulse pulse = wait_for_pulse();
    EXPECT_GE(pulse.length_us, 60 * kMs) << "second argument " << second;
    EXPECT_LT(pulse.length_us, 600 * kMs) << "second argument " << second;
  }
}

TEST_F(LedTest, AnOnTimeOfZeroOrLessWritesHighThenLowWithoutSleeping) {
  hibLED led{hibrix::bcm_t(kLine)};
  for (int on_ms : {0, -5}) {
    hibtest::board().record().clear_record();
    led.blink(on_ms, 0);
    const pigd::sim::Pulse pulse = wait_for_pulse();
    EXPECT_LT(pulse.length_us, 200 * kMs) << "on time " << on_ms;
    EXPECT_EQ(writes_to(kLine), (std::vector<uint32_t>{1, 0})) << "on time " << on_ms;
  }
}

TEST_F(LedTest, APulseDarkensTheLedWhileTheStateStaysOn) {
  hibLED led{hibrix::bcm_t(kLine)};
  led.change_state(true);
  ASSERT_EQ(hibtest::board().lines().read(kLine), 1);
  hibtest::board().record().clear_record();

  led.blink(30, 0);
  ASSERT_TRUE(hibtest::wait_until([] { return writes_to(kLine).size() == 2; }, 10.0));
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
  EXPECT_TRUE(led.state());

  // The state has not changed, so nothing is written and the LED stays dark.
  led.change_state(true);
  EXPECT_EQ(writes_to(kLine), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);

  led.change_state(false);
  led.change_state(true);
  EXPECT_EQ(writes_to(kLine), (std::vector<uint32_t>{1, 0, 0, 1}));
  EXPECT_EQ(hibtest::board().lines().read(kLine), 1);
}

// Destroying an LED cuts its pulse short: the worker writes the line low
// before the destructor returns, and nothing after it.
TEST_F(LedTest, DestroyingTheLedEndsItsPulseWithTheLineLow) {
  auto led = std::make_unique<hibLED>(hibrix::bcm_t(kLine));
  hibtest::board().record().clear_record();
  led->blink(60000, 0);
  ASSERT_TRUE(hibtest::wait_until([] { return writes_to(kLine).size() == 1; }, 10.0));
  led.reset();
  EXPECT_EQ(writes_to(kLine), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
}

}  // namespace
