/*
 * Checks the board-level classes through the results they return: success, or an errno value in a
 * status. Revision and PWM cases run against ordinary files laid out in a temporary directory,
 * whose paths are passed in place of the system's own. SPI cases open device nodes and expect each
 * open to fail. Tests that need the bed skip outside it; the tick test is pure arithmetic and runs
 * anywhere.
 */
#include "sim_chip.hpp"

#include <pigcdev/cdev_board_revision.hpp>
#include <pigcdev/cdev_pwm_channel.hpp>
#include <pigcdev/cdev_spi_device.hpp>
#include <pigcdev/cdev_tick.hpp>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using pigd::cdev::BoardRevision;
using pigd::cdev::MonotonicTick;
using pigd::cdev::PwmChannel;
using pigd::cdev::SpiDevice;
using pigd::cdev::SpiSettings;
using testbed::read_text;
using testbed::write_text;

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/cdev-test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { [[maybe_unused]] int ignored = std::system(("rm -rf " + path_).c_str()); }
  // Directories in the name must already exist, since fopen creates only the file. Writing by size
  // keeps NUL bytes in the content.
  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = path_ + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

TEST(CdevBoardRevision, ReadsTheDeviceTreeThenCpuinfo) {
  REQUIRE_TESTBED();
  TempDir dir;
  const std::string none = dir.path() + "/none";
  // The device tree holds a big-endian word: 00 d0 41 70 reads as 0xd04170. Its explicit length of
  // 4 keeps the leading NUL from ending the string. The cpuinfo number is hexadecimal, and 1000003
  // must lose its top digit to give 3. A two-byte device tree file is too short, so cpuinfo
  // decides.
  const struct { std::string device_tree, cpuinfo; uint32_t revision; } cases[] = {
      {dir.file("dt-pi5", std::string("\x00\xd0\x41\x70", 4)), none, 0xd04170},
      {none, dir.file("cpu-pi4", "processor\t: 0\nHardware\t: BCM2835\nRevision\t: c03111\nSerial\t: 1\n"), 0xc03111},
      {none, dir.file("cpu-overvolted", "Revision : 1000003\n"), 0x0003},
      {dir.file("dt-short", "ab"), dir.file("cpu-b", "Revision\t: 000e\n"), 0x000e},
  };
  for (const auto& c : cases) {
    uint32_t revision = 0;
    auto status = BoardRevision::read(revision, c.device_tree, c.cpuinfo);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(revision, c.revision) << c.device_tree << " " << c.cpuinfo;
  }
  uint32_t revision = 0;
  EXPECT_EQ(BoardRevision::read(revision, none, dir.file("cpu-x86", "processor\t: 0\nvendor_id\t: x\n")).error(), ENOENT);
}

TEST(CdevTick, IsTheMonotonicMicrosecondModulo2To32) {
  EXPECT_EQ(MonotonicTick::from_ns(999), 0u);
  // 4294967295000 / 1000 is 2^32 - 1, the last tick before the wrap.
  EXPECT_EQ(MonotonicTick::from_ns(4294967295000ull), 4294967295u);
  EXPECT_EQ(MonotonicTick::from_ns(4294967296000ull + 5000), 5u);  // wrapped
}

TEST(CdevPwmChannel, ConfiguresThroughTheClassFilesAndIsAbsentWhereTheBoardHasNone) {
  REQUIRE_TESTBED();
  std::unique_ptr<PwmChannel> pwm;
  // The VM, like many boards, has no PWM chip.
  EXPECT_EQ(PwmChannel::open(0, 0, pwm).error(), ENOENT);

  TempDir dir;
  mkdir((dir.path() + "/pwmchip0").c_str(), 0755);
  // With pwm1 already there, the channel looks exported.
  mkdir((dir.path() + "/pwmchip0/pwm1").c_str(), 0755);
  dir.file("pwmchip0/npwm", "2\n");
  dir.file("pwmchip0/pwm1/period", "0\n");
  dir.file("pwmchip0/pwm1/duty_cycle", "0\n");
  dir.file("pwmchip0/pwm1/enable", "0\n");
  // npwm is 2, so only channels 0 and 1 exist.
  EXPECT_EQ(PwmChannel::open(0, 2, pwm, dir.path()).error(), ENOENT);
  ASSERT_TRUE(PwmChannel::open(0, 1, pwm, dir.path()));
  ASSERT_TRUE(pwm->configure(20000000, 1500000));
  EXPECT_EQ(read_text(dir.path() + "/pwmchip0/pwm1/period"), "20000000");
  EXPECT_EQ(read_text(dir.path() + "/pwmchip0/pwm1/duty_cycle"), "1500000");
  // A duty longer than its period is refused, and the earlier period must survive.
  EXPECT_EQ(pwm->configure(1000, 2000).error(), EINVAL);
  EXPECT_EQ(pwm->period_ns(), 20000000u);
  ASSERT_TRUE(pwm->enable(true));
  EXPECT_EQ(read_text(dir.path() + "/pwmchip0/pwm1/enable"), "1");
  // Destroying the channel must disable it and write its number to unexport; this has to happen
  // while the directory still exists.
  pwm.reset();
  EXPECT_EQ(read_text(dir.path() + "/pwmchip0/pwm1/enable"), "0");
  EXPECT_EQ(read_text(dir.path() + "/pwmchip0/unexport"), "1");
}

TEST(CdevSpiDevice, AMissingOrWrongDeviceFailsAsAValue) {
  REQUIRE_TESTBED();
  std::unique_ptr<SpiDevice> spi;
  EXPECT_EQ(SpiDevice::open(1, 0, SpiSettings{}, spi).error(), ENOENT);  // the bed has bus 0 alone
  // The null device opens, but answers the SPI ioctls with ENOTTY.
  EXPECT_EQ(SpiDevice::open_path("/dev/null", SpiSettings{}, spi).error(), ENOTTY);
  SpiSettings wide;
  wide.bits_per_word = 16;  // the bed's bus moves bytes only
  EXPECT_EQ(SpiDevice::open(0, 0, wide, spi).error(), EINVAL);
  // No failed open may leave an object behind.
  EXPECT_FALSE(spi);
}
