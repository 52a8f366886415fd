/*
 * Runs SerialPort against a pseudo-terminal in place of real hardware: bytes written to the master
 * side are counted and read through the port, and bytes the port writes are read back from the
 * master. Bad rates and unsuitable devices must come back as error values and leave no port.
 */
#include "sim_chip.hpp"

#include <pigcdev/cdev_serial_port.hpp>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

using pigd::cdev::SerialPort;

namespace {

// A pseudo-terminal: the port is its tty side; the test plays the far end.
class Pty {
 public:
  Pty() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    // The path is set only if every step worked, so an empty path means there is no usable
    // terminal.
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Pty() { if (master_ >= 0) close(master_); }
  const std::string& path() const { return path_; }
  int master() const { return master_; }

 private:
  int master_;
  std::string path_;
};

}  // namespace

TEST(CdevSerialPort, BytesGoBothWaysAndAreCountedBeforeTheyAreRead) {
  REQUIRE_TESTBED();
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  std::unique_ptr<SerialPort> port;
  auto status = SerialPort::open(pty.path(), 115200, port);
  ASSERT_TRUE(status) << status.message();

  std::vector<uint8_t> data;
  ASSERT_TRUE(port->read(16, data));
  EXPECT_TRUE(data.empty());  // nothing waiting: no wait, no error

  // The length is given by hand because the data holds a zero byte: five letters, 0 and 0xff make
  // 7.
  ASSERT_EQ(write(pty.master(), "hello\0\xff", 7), 7);
  unsigned waiting = 0;
  ASSERT_TRUE(testbed::eventually([&] { return port->available(waiting) && waiting == 7; }));
  ASSERT_TRUE(port->read(4, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{'h', 'e', 'l', 'l'}));
  // Asking for 16 returns the 3 bytes left of the 7 after the first read took 4.
  ASSERT_TRUE(port->read(16, data));
  EXPECT_EQ(data, (std::vector<uint8_t>{'o', 0, 0xff}));  // raw: no byte changed

  ASSERT_TRUE(port->write({'o', 'k', '\n'}));
  pollfd readable{pty.master(), POLLIN, 0};
  ASSERT_EQ(poll(&readable, 1, 60000), 1);
  char back[8] = {};
  // Output processing on the terminal would turn the newline into two bytes and make this 4.
  EXPECT_EQ(read(pty.master(), back, sizeof back), 3);
  EXPECT_EQ(std::string(back, 3), "ok\n");
}

TEST(CdevSerialPort, BadRatesAndDevicesFailAsValues) {
  REQUIRE_TESTBED();
  std::unique_ptr<SerialPort> port;
  Pty pty;
  EXPECT_EQ(SerialPort::open(pty.path(), 12345, port).error(), EINVAL);
  EXPECT_FALSE(SerialPort::baud_supported(0));
  EXPECT_TRUE(SerialPort::baud_supported(9600));
  EXPECT_EQ(SerialPort::open("/dev/ttyNOTHING", 9600, port).error(), ENOENT);
  EXPECT_EQ(SerialPort::open("/dev/null", 9600, port).error(), ENOTTY);
  EXPECT_FALSE(port);
}
