/*
 * Checks how a GPIO chip is opened and what it then reports. GpioChip::open returns a status and,
 * on success, fills the caller's unique_ptr; the tests look at both, so a failure has to carry the
 * right errno, a message naming what was sought, and no chip. A chip that did open is then asked
 * for its lines by name and by offset. Each test opens its own chip, so none depends on another
 * having run.
 */
#include "sim_chip.hpp"

#include <pigcdev/cdev_gpio_chip.hpp>

#include <cerrno>

using pigd::cdev::GpioChip;
using testbed::SimChip;

TEST(CdevGpioChip, IsFoundByLabelPathNameAndTheBoardsLabels) {
  REQUIRE_TESTBED();
  // The bed's board is labelled as a Pi 4's pin controller.
  ASSERT_EQ(SimChip::label(), "pinctrl-bcm2711");
  for (const std::string& which : {SimChip::label(), std::string(), SimChip::path(), SimChip::name()}) {
    std::unique_ptr<GpioChip> chip;
    auto status = GpioChip::open(which, chip);
    ASSERT_TRUE(status) << "'" << which << "': " << status.message();
    EXPECT_EQ(chip->path(), SimChip::path()) << which;
    EXPECT_EQ(chip->label(), "pinctrl-bcm2711") << which;
    EXPECT_EQ(chip->line_count(), 54u) << which;
  }
}

TEST(CdevGpioChip, AMissingChipIsAClearError) {
  REQUIRE_TESTBED();
  std::unique_ptr<GpioChip> chip;
  auto status = GpioChip::open("/dev/gpiochip99", chip);
  EXPECT_EQ(status.error(), ENOENT);
  EXPECT_NE(status.message().find("/dev/gpiochip99"), std::string::npos) << status.message();
  EXPECT_FALSE(chip);

  status = GpioChip::open("pinctrl-nothing", chip);
  EXPECT_EQ(status.error(), ENOENT);
  // It names what was sought and what there is.
  EXPECT_NE(status.message().find("pinctrl-nothing"), std::string::npos) << status.message();
  EXPECT_NE(status.message().find(SimChip::name() + " [pinctrl-bcm2711]"), std::string::npos) << status.message();

  // This path exists and opens, but it is a device that answers no GPIO ioctl, hence ENOTTY and
  // not ENOENT.
  status = GpioChip::open("/dev/null", chip);
  EXPECT_EQ(status.error(), ENOTTY) << status.message();
}

TEST(CdevGpioChip, FindsLinesByTheBoardsNames) {
  REQUIRE_TESTBED();
  std::unique_ptr<GpioChip> chip;
  ASSERT_TRUE(GpioChip::open(SimChip::path(), chip));
  unsigned offset = 0;
  ASSERT_TRUE(chip->find_line("GPIO17", offset));
  EXPECT_EQ(offset, 17u);
  ASSERT_TRUE(chip->find_line("GPIO53", offset));
  EXPECT_EQ(offset, 53u);
  // With 54 lines the last offset is 53, so this name matches nothing.
  EXPECT_EQ(chip->find_line("GPIO54", offset).error(), ENOENT);

  pigd::cdev::LineInfo info;
  ASSERT_TRUE(chip->line_info(4, info));
  EXPECT_EQ(info.name, "GPIO4");
  EXPECT_FALSE(info.used);
  EXPECT_FALSE(chip->line_info(54, info));
}
