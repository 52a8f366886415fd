// buzz on the caller's thread: the sounding time on the line, then the pause
// before it returns, judged from the board's record of the line's edges and
// the board's ticks at the call and the return.
//
// A sleep never ends early, so each time asked for is a lower bound. No bound
// above is a fixed margin: each call pairs a short (or no) time with a long
// one, and the short side must stay shorter than the long one. A buzzer that
// sounds on into its pause, pauses while it sounds, or sleeps for a time of 0
// or less (a negative one taken as its size) makes the short side at least
// as long as the long one; a load that stretches a 20 ms sleep past 400 ms
// is not.
#include <gtest/gtest.h>

#include <vector>

#include "hibbuzzer.h"
#include "pigsim/output_model.hpp"
#include "sim_fixture.h"

namespace {

constexpr unsigned kLine = 25;
constexpr int32_t kMs = 1000;  // board ticks are microseconds

TEST(Buzzer, SoundsForTheTimeThenPausesBeforeReturning) {
  hibtest::board();
  hibtest::reset_board();
  hibBuzzer buzzer{hibrix::bcm_t(kLine)};
  pigd::sim::OutputModel line(hibtest::board(), "buzzer", kLine);

  struct Case {
    int on_ms, pause_ms;
  };
  const Case cases[] = {
      {20, 400}, {400, 20},      // both times, each the short side once
      {0, 400},  {400, 0},       // no time at all
      {-1000, 400}, {400, -1000}  // a negative time is no time, not its size
  };
  for (const Case c : cases) {
    SCOPED_TRACE(::testing::Message() << "buzz(" << c.on_ms << ", " << c.pause_ms << ")");
    hibtest::board().record().clear_record();
    const uint32_t called = hibtest::board().system().tick();
    buzzer.buzz(c.on_ms, c.pause_ms);
    const uint32_t returned = hibtest::board().system().tick();

    // One rise and one fall, both within the call.
    const auto pulses = line.high_pulses();
    ASSERT_EQ(pulses.size(), 1u);
    const int32_t sounding = int32_t(pulses[0].length_us);
    const int32_t after_fall = int32_t(returned - (pulses[0].start_tick + pulses[0].length_us));
    EXPECT_GE(int32_t(pulses[0].start_tick - called), 0);
    EXPECT_GE(after_fall, 0);

    EXPECT_GE(sounding, c.on_ms * kMs);
    EXPECT_GE(after_fall, c.pause_ms * kMs);
    if (c.on_ms < c.pause_ms) {
      EXPECT_LT(sounding, after_fall) << "it sounds on into its pause";
    } else {
      EXPECT_LT(after_fall, sounding) << "it pauses while it should sound";
    }
    EXPECT_EQ(hibtest::board().lines().read(kLine), 0);
    EXPECT_FALSE(buzzer.state());
  }
}

}  // namespace
