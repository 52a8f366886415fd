#include "sim_chip.hpp"

#include <pigcdev/cdev_edge_poller.hpp>
#include <pigcdev/cdev_gpio_chip.hpp>
#include <pigcdev/cdev_line_request.hpp>

#include <cerrno>

using pigd::cdev::EdgeEvent;
using pigd::cdev::EdgeFailure;
using pigd::cdev::EdgePoller;
using pigd::cdev::GpioChip;
using pigd::cdev::LineInfo;
using pigd::cdev::LineRequest;
using pigd::cdev::LineSettings;
using pigd::cdev::Status;
using testbed::SimChip;

// The chip taken away while a line is requested and watched: a wait on the
// poller tells it, every call on the old objects fails with a value, the chip is
// not found any more, and it comes back whole.
TEST(CdevChipRemoval, RemovedWhileInUseEveryCallFailsCleanlyAndItComesBack) {
  REQUIRE_TESTBED();
  std::unique_ptr<GpioChip> chip;
  ASSERT_TRUE(GpioChip::open(SimChip::label(), chip));
  LineSettings settings;
  settings.edges = true;
  std::unique_ptr<LineRequest> line;
  ASSERT_TRUE(LineRequest::request(*chip, 10, settings, "removal-test", line));
  EdgePoller poller;
  poller.watch(10, line->fd());

  ASSERT_TRUE(SimChip::live(false));
  std::vector<EdgeEvent> events;
  std::vector<EdgeFailure> failures;
  // Each wait ends within the poller's recheck, so a kernel that does not
  // wake a removed chip's pollers is covered too.
  for (int waits = 0; waits < 240 && failures.empty(); ++waits) poller.wait(EdgePoller::kRecheckMs, events, failures);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].offset, 10u);
  EXPECT_EQ(failures[0].status.error(), ENODEV) << failures[0].status.message();

  bool level = false;
  EXPECT_EQ(line->get(level).error(), ENODEV);
  EXPECT_FALSE(line->reconfigure(LineSettings{}));
  LineInfo info;
  EXPECT_FALSE(chip->line_info(10, info));
  std::unique_ptr<GpioChip> again;
  EXPECT_EQ(GpioChip::open(SimChip::label(), again).error(), ENOENT);
  EXPECT_EQ(GpioChip::open("", again).error(), ENOENT);
  poller.unwatch(10);
  line.reset();
  chip.reset();

  ASSERT_TRUE(SimChip::live(true));
  ASSERT_TRUE(GpioChip::open(SimChip::label(), again));
  EXPECT_EQ(again->path(), SimChip::path());
  ASSERT_TRUE(LineRequest::request(*again, 10, settings, "removal-test", line));
  EXPECT_TRUE(line->get(level));
}
