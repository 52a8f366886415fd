// The lines' output functions as the daemon keeps them: which function holds
// a line, what MODES, WRITE, HP and HC do to it, and the hardware PWM that the
// first wave transmit takes away.
#include <gtest/gtest.h>

#include "client_test.h"
#include "timed_outputs_client.h"
#include "sim_fixture.h"

namespace {

using pigd::sim::Board;
using Function = pigd::sim::PwmFront::Function;

class SimFunctions : public hibtest::ClientTest {
 protected:
  static Function function(unsigned gpio) { return hibtest::board().pwm().line_function(gpio).function; }
};

TEST_F(SimFunctions, EveryLineStartsUndefinedWithTheDaemonsPwmDefaults) {
  for (unsigned gpio : {0u, 17u, 31u, 53u}) {
    const pigd::sim::PwmFront::LineFunction state = hibtest::board().pwm().line_function(gpio);
    EXPECT_EQ(state.function, Function::kUndefined) << gpio;
    EXPECT_EQ(state.width, 0u);
    EXPECT_EQ(state.range, 255u);
    EXPECT_EQ(state.frequency_index, 5u);
  }
}

TEST_F(SimFunctions, WriteTagsTheLineAndAModeChangeClearsIt) {
  ASSERT_EQ(gpio_write(pi, 17, 1), 0);
  EXPECT_EQ(function(17), Function::kWrite);
  EXPECT_EQ(get_mode(pi, 17), pigd::kOutput);
  EXPECT_EQ(gpio_read(pi, 17), 1);

  ASSERT_EQ(set_mode(pi, 17, pigd::kOutput), 0);  // the same mode keeps the function
  EXPECT_EQ(function(17), Function::kWrite);
  ASSERT_EQ(set_mode(pi, 17, pigd::kInput), 0);
  EXPECT_EQ(function(17), Function::kUndefined);
}

TEST_F(SimFunctions, HardwareOutputsTakeTheirAlternativeMode) {
  hibtest::board().system().set_user_mask(~uint64_t(0));  // gpio 43 and 52 as well
  struct Case {
    unsigned gpio;
    bool clock;
    unsigned mode;
  };
  const Case cases[] = {{4, true, pigd::kAlt0},   {20, true, pigd::kAlt5},  {43, true, pigd::kAlt0},
                        {12, false, pigd::kAlt0}, {18, false, pigd::kAlt5}, {52, false, pigd::kAlt1}};
  for (const Case& c : cases) {
    const int result = c.clock ? hardware_clock(pi, c.gpio, 10000) : hardware_PWM(pi, c.gpio, 1000, 250000);
    ASSERT_EQ(result, 0) << c.gpio;
    EXPECT_EQ(get_mode(pi, c.gpio), c.mode) << c.gpio;
    EXPECT_EQ(function(c.gpio), c.clock ? Function::kHardwareClock : Function::kHardwarePwm) << c.gpio;
  }
  // Frequency 0 stops the output and leaves the mode.
  ASSERT_EQ(hardware_PWM(pi, 18, 0, 0), 0);
  EXPECT_EQ(function(18), Function::kUndefined);
  EXPECT_EQ(get_mode(pi, 18), pigd::kAlt5);
  ASSERT_EQ(hardware_clock(pi, 4, 0), 0);
  EXPECT_EQ(function(4), Function::kUndefined);
  EXPECT_EQ(get_mode(pi, 4), pigd::kAlt0);
}

TEST_F(SimFunctions, TheFirstWaveTransmitAfterHardwarePwmDisablesIt) {
  Board& board = hibtest::board();
  ASSERT_EQ(hardware_PWM(pi, 12, 2000, 500000), 0);
  ASSERT_EQ(hardware_clock(pi, 6, 10000), 0);
  board.waves().wave_transmit_starts();
  EXPECT_EQ(function(12), Function::kUndefined);
  EXPECT_EQ(board.pwm().hardware_output(12).pwm_hz, 0u);
  EXPECT_EQ(get_mode(pi, 12), pigd::kAlt0);
  EXPECT_EQ(function(6), Function::kHardwareClock);  // clocks are not the wave's

  // Only the first transmit after an HP takes the PWM peripheral.
  ASSERT_EQ(hardware_PWM(pi, 13, 2000, 500000), 0);
  board.waves().wave_transmit_starts();
  EXPECT_EQ(function(13), Function::kUndefined);
  board.waves().wave_transmit_starts();
  ASSERT_EQ(set_mode(pi, 13, pigd::kInput), 0);
  ASSERT_EQ(hardware_PWM(pi, 13, 0, 0), 0);
  EXPECT_EQ(function(13), Function::kUndefined);
}

}  // namespace
