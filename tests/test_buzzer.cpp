// buzz on the caller's thread: the sounding time on the line, then the pause
// before it returns, judged from the board's record and ticks.
#include <gtest/gtest.h>

#include <vector>

#include "hibbuzzer.h"
#include "pigsim/output_model.hpp"
#include "sim_fixture.h"

namespace {

constexpr unsigned kLine = 25;
constexpr int32_t kMs = 1000;  // board ticks are microseconds
// Far longer than the writes take on a loaded machine, far shorter than a
// sleep that should not have happened.
constexpr int32_t kNoSleep = 150 * kMs;

TEST(Buzzer, SoundsForTheTimeThenPausesBeforeReturning) {
  hibtest::board();
  hibtest::reset_board();
  hibBuzzer buzzer{hibrix::bcm_t(kLine)};
  pigsim::OutputModel line(hibtest::board(), "buzzer", kLine);

  struct Case {
    int on_ms, pause_ms;
  };
  for (const Case c : {Case{60, 200}, Case{60, 0}, Case{0, 200}, Case{-100, -100}}) {
    SCOPED_TRACE(::testing::Message() << "buzz(" << c.on_ms << ", " << c.pause_ms << ")");
    hibtest::board().record().clear_record();
    const uint32_t called = hibtest::board().system().tick();
    buzzer.buzz(c.on_ms, c.pause_ms);
    const uint32_t returned = hibtest::board().system().tick();

    const auto pulses = line.high_pulses();
    ASSERT_EQ(pulses.size(), 1u);
    const int32_t sounding = int32_t(pulses[0].length_us);
    const int32_t after_fall = int32_t(returned - (pulses[0].start_tick + pulses[0].length_us));
    EXPECT_GE(int32_t(pulses[0].start_tick - called), 0);
    if (c.on_ms > 0) {
      EXPECT_GE(sounding, c.on_ms * kMs);
      EXPECT_LT(sounding, c.on_ms * kMs + kNoSleep);
    } else {
      EXPECT_LT(sounding, kNoSleep);
    }
    if (c.pause_ms > 0) {
      EXPECT_GE(after_fall, c.pause_ms * kMs);
      EXPECT_LT(after_fall, c.pause_ms * kMs + kNoSleep);
    } else {
      EXPECT_LT(after_fall, kNoSleep);
    }
    EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
    EXPECT_FALSE(buzzer.state());
  }
}

}  // namespace
