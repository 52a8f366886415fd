// The parts that show timed outputs: an LED's brightness under PWM, a
// beeper's or buzzer's tone and a servo's angle, from edges the board makes
// at exact ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "pigsim/device.hpp"
#include "pigsim/servo_model.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// A square wave on one line, made by board actions at exact times until
// stopped: high for `high_us` of every `period_us`.
class Wave {
 public:
  // `high_us` must be less than `period_us`, since the fall is scheduled within the period. The
  // line is set low first so that the first rise, 1000 µs ahead, is a real edge.
  Wave(Board& board, unsigned line, uint64_t period_us, uint64_t high_us)
      : board_(board), line_(line), period_(period_us), high_(high_us) {
    board_.lines().write(line_, 0);
    const uint64_t start = board_.system().now_us() + 1000;
    board_.timer().schedule_at(start, [this, start] { rise(start); });
  }
  ~Wave() { stop(); }
  // The flag is looked at only when a period begins, so a pulse under way is finished and the line
  // is left low. A second call, as from the destructor, finds `stopped_` already set.
  void stop() {
    running_->store(false);
    // The chain ends at its next step; wait for it so no action outlives us.
    hibtest::wait_until([&] { return stopped_->load(); });
  }
  // Each period has two edges, so the tests' wait for 6 covers three whole pulses.
  int edges() const { return edges_->load(); }

 private:
  // `at` is the planned time, not the current one, so lateness in running an action does not add
  // up. With period 1250 and high time 312, the steps fall at `at`, `at` + 312 and `at` + 1250.
  void rise(uint64_t at) {
    if (!running_->load()) {
      stopped_->store(true);
      return;
    }
    board_.lines().write(line_, 1);
    // Counted after the write, so whoever sees the number knows the line has already changed.
    ++*edges_;
    board_.timer().schedule_at(at + high_, [this, at] {
      board_.lines().write(line_, 0);
      ++*edges_;
      board_.timer().schedule_at(at + period_, [this, at] { rise(at + period_); });
    });
  }

  Board& board_;
  unsigned line_;
  uint64_t period_, high_;
  // The test polls these values while the timer's actions change them, hence the atomics.
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<int>> edges_ = std::make_shared<std::atomic<int>>(0);
};

class OutputParts : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
  }
  std::unique_ptr<Device> make(const std::string& kind, unsigned line) {
    std::string error;
    auto device = make_device(hibtest::board(), kind, {std::to_string(line)}, error);
    EXPECT_NE(device, nullptr) << error;
    return device;
  }
  // Several statuses end in a count that depends on timing, so the tests compare only the
  // beginning.
  static bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
};

TEST_F(OutputParts, AnLedShowsTheBrightnessOfItsPwmAndThenItsSteadyLevel) {
  Board& board = hibtest::board();
  auto led = make("led", 18);
  EXPECT_EQ(led->status(), "off, 0 pulses");
  {
    // 312 of 1250 µs is 24.96 %, shown as 25 %, and 1,000,000 / 1250 gives the 800 Hz.
    Wave pwm(board, 18, 1250, 312);  // 800 Hz at a quarter
    ASSERT_TRUE(hibtest::wait_until([&] { return pwm.edges() >= 6; }));
    EXPECT_TRUE(starts_with(led->status(), "brightness 25%, 800 Hz, ")) << led->status();
  }
  // The wave has ended with its scope; if it were still running, it would overwrite this level.
  // The status needs the wait because it does not turn to the steady level at once.
  board.lines().write(18, 1);
  EXPECT_TRUE(hibtest::wait_until([&] { return starts_with(led->status(), "on, "); })) << led->status();
}

TEST_F(OutputParts, ABeeperAndABuzzerShowTheirTone) {
  Board& board = hibtest::board();
  auto beeper = make("beeper", 23);
  auto buzzer = make("buzzer", 24);
  // 1,000,000 / 2273 is 439.95, shown as 440. The other wave is high for only a fifth of its
  // period, which must not affect the tone.
  Wave a(board, 23, 2273, 1136);  // 440 Hz
  Wave b(board, 24, 500, 100);    // 2 kHz, any duty
  ASSERT_TRUE(hibtest::wait_until([&] { return a.edges() >= 6 && b.edges() >= 6; }));
  EXPECT_TRUE(starts_with(beeper->status(), "tone 440 Hz, ")) << beeper->status();
  EXPECT_TRUE(starts_with(buzzer->status(), "tone 2000 Hz, ")) << buzzer->status();
}

TEST_F(OutputParts, AServoShowsTheAngleItsPulsesAskFor) {
  Board& board = hibtest::board();
  auto servo = make("servo", 17);
  EXPECT_EQ(servo->kind(), "servo");
  EXPECT_EQ(servo->status(), "no pulses");
  {
    Wave pulses(board, 17, 20000, 1500);
    ASSERT_TRUE(hibtest::wait_until([&] { return pulses.edges() >= 6; }));
    EXPECT_EQ(servo->status(), "angle 90 degrees, pulse 1500 us");
  }
  {
    // The same servo now gets shorter pulses and must show the new width, not a mix with the
    // earlier 1500 µs.
    Wave pulses(board, 17, 20000, 1000);
    ASSERT_TRUE(hibtest::wait_until([&] { return pulses.edges() >= 6; }));
    EXPECT_EQ(servo->status(), "angle 45 degrees, pulse 1000 us");
  }
  // Once pulses stop, the servo needs a while to notice, and it then keeps the last angle it was
  // given.
  EXPECT_TRUE(hibtest::wait_until([&] { return servo->status() == "no pulses, last at 45 degrees"; }))
      << servo->status();

  // Widths from 500 to 2500 µs map linearly to 0 to 180 degrees, so 2000 gives 1500 / 2000 * 180 =
  // 135. Widths outside are held at the ends: 400 gives 0 and 3000 gives 180.
  const struct {
    unsigned width;
    double angle;
  } angles[] = {{500, 0}, {1500, 90}, {2500, 180}, {400, 0}, {3000, 180}, {2000, 135}};
  for (const auto& a : angles) EXPECT_DOUBLE_EQ(ServoModel::angle_of(a.width), a.angle) << a.width;

  std::string error;
  EXPECT_EQ(make_device(board, "servo", {}, error), nullptr);
  EXPECT_EQ(error, "servo takes LINE");
  EXPECT_EQ(make_device(board, "servo", {"54"}, error), nullptr);
  EXPECT_EQ(error, "servo LINE must be a whole number from 0 to 53, not '54'");
  // A refused command is reported through the returned text, both for an unknown word and for
  // surplus arguments.
  EXPECT_EQ(servo->perform("turn", {}), "a servo knows show, not 'turn'");
  EXPECT_EQ(servo->perform("show", {"x"}), "show takes no arguments");
}

}  // namespace
