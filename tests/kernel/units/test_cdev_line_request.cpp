/*
 * Exercises one requested line through its life: request with settings, read or drive it,
 * reconfigure it in place, and release it by destroying the LineRequest. Results are checked from
 * both sides, through the request's own get and set and through what SimChip and the chip's
 * line_info report. Each test uses its own offset, from 12 to 15, and holds its request in a
 * unique_ptr, so the line is free again when the test ends.
 */
#include "sim_chip.hpp"

#include <pigcdev/cdev_gpio_chip.hpp>
#include <pigcdev/cdev_line_request.hpp>

#include <cerrno>

using pigd::cdev::GpioChip;
using pigd::cdev::LineBias;
using pigd::cdev::LineInfo;
using pigd::cdev::LineRequest;
using pigd::cdev::LineSettings;
using testbed::SimChip;

namespace {

// A failed open is recorded here but does not stop the test, since a function returning a value
// cannot use ASSERT. Callers therefore check the pointer before dereferencing it.
std::unique_ptr<GpioChip> open_chip() {
  std::unique_ptr<GpioChip> chip;
  auto status = GpioChip::open(SimChip::path(), chip);
  EXPECT_TRUE(status) << status.message();
  return chip;
}

LineSettings input(LineBias bias, bool edges = false) {
  LineSettings settings;
  settings.bias = bias;
  settings.edges = edges;
  return settings;
}

LineSettings output(bool level) {
  LineSettings settings;
  settings.output = true;
  settings.level = level;
  return settings;
}

}  // namespace

TEST(CdevLineRequest, BiasPullsTheLine) {
  REQUIRE_TESTBED();
  auto chip = open_chip();
  ASSERT_TRUE(chip);
  // gpio-sim takes the bias as its line's pull.
  const struct { LineBias bias; bool level; const char* pull; } cases[] = {
      {LineBias::pull_up, true, "pull-up"},
      {LineBias::pull_down, false, "pull-down"},
      {LineBias::pull_up, true, "pull-up"},
  };
  std::unique_ptr<LineRequest> line;
  ASSERT_TRUE(LineRequest::request(*chip, 12, input(LineBias::pull_down), "bias-test", line));
  for (const auto& c : cases) {
    auto status = line->reconfigure(input(c.bias));
    ASSERT_TRUE(status) << status.message();
    // Starts as the opposite of what is expected, so a get that succeeds without storing a level
    // fails the next check.
    bool level = !c.level;
    ASSERT_TRUE(line->get(level));
    EXPECT_EQ(level, c.level) << c.pull;
    EXPECT_EQ(SimChip::pull_of(12), c.pull);
  }
  // A pull from outside the program changes what it reads.
  SimChip::pull(12, false);
  bool level = true;
  ASSERT_TRUE(line->get(level));
  EXPECT_FALSE(level);
}

TEST(CdevLineRequest, AnOutputDrivesTheLineAndTurnsIntoAnInputInPlace) {
  REQUIRE_TESTBED();
  auto chip = open_chip();
  ASSERT_TRUE(chip);
  std::unique_ptr<LineRequest> line;
  ASSERT_TRUE(LineRequest::request(*chip, 13, output(true), "output-test", line));
  // Compared after the reconfigure: the descriptor must stay the same, because whoever polls it
  // holds the number and not the request.
  const int fd = line->fd();
  EXPECT_EQ(SimChip::value(13), "1");
  ASSERT_TRUE(line->set(false));
  EXPECT_EQ(SimChip::value(13), "0");
  bool level = true;
  ASSERT_TRUE(line->get(level));
  EXPECT_FALSE(level);

  ASSERT_TRUE(line->reconfigure(input(LineBias::pull_up, true)));
  EXPECT_EQ(line->fd(), fd);
  LineInfo info;
  ASSERT_TRUE(chip->line_info(13, info));
  EXPECT_TRUE(info.used);
  EXPECT_FALSE(info.output);
  EXPECT_EQ(info.consumer, "output-test");
  // The last read left level false, so a true here can only come from the pull-up just configured.
  ASSERT_TRUE(line->get(level));
  EXPECT_TRUE(level);
  // The request is an input at this point, so driving it is refused with EPERM.
  EXPECT_EQ(line->set(true).error(), EPERM);

  ASSERT_TRUE(line->reconfigure(output(true)));
  EXPECT_EQ(SimChip::value(13), "1");
  ASSERT_TRUE(chip->line_info(13, info));
  EXPECT_TRUE(info.output);
}

TEST(CdevLineRequest, RefusesWhatTheLineCannotDo) {
  REQUIRE_TESTBED();
  auto chip = open_chip();
  ASSERT_TRUE(chip);
  std::unique_ptr<LineRequest> line;
  // Edge detection belongs to inputs, so asking for it on an output is invalid both in a new
  // request and in a reconfigure.
  LineSettings edged_output = output(false);
  edged_output.edges = true;
  EXPECT_EQ(LineRequest::request(*chip, 14, edged_output, "t", line).error(), EINVAL);
  EXPECT_EQ(LineRequest::request(*chip, 54, input(LineBias::as_is), "t", line).error(), EINVAL);
  EXPECT_FALSE(line);
  ASSERT_TRUE(LineRequest::request(*chip, 14, input(LineBias::as_is), "t", line));
  EXPECT_EQ(line->reconfigure(edged_output).error(), EINVAL);
  EXPECT_FALSE(line->settings().output);  // the old settings stay
}

TEST(CdevLineRequest, ALineHeldElsewhereIsBusyAndNamesItsHolder) {
  REQUIRE_TESTBED();
  auto chip = open_chip();
  ASSERT_TRUE(chip);
  std::unique_ptr<LineRequest> holder;
  ASSERT_TRUE(LineRequest::request(*chip, 15, input(LineBias::as_is), "other-program", holder));
  std::unique_ptr<LineRequest> line;
  auto status = LineRequest::request(*chip, 15, output(true), "daemon", line);
  EXPECT_EQ(status.error(), EBUSY);
  EXPECT_NE(status.message().find("busy"), std::string::npos) << status.message();
  EXPECT_NE(status.message().find("\"other-program\""), std::string::npos) << status.message();
  EXPECT_FALSE(line);
  // Destroying the holder releases the line, so the request that just got EBUSY now goes through
  // unchanged.
  holder.reset();
  EXPECT_TRUE(LineRequest::request(*chip, 15, output(true), "daemon", line));
}
