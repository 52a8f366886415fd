#include <pigcdev/cdev_serial_port.hpp>

#include "unique_fd.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <utility>

namespace pigd::cdev {

namespace {

constexpr std::pair<unsigned, speed_t> kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool speed_of(unsigned baud, speed_t& speed) {
  for (const auto& [rate, code] : kBauds) {
    if (rate == baud) {
      speed = code;
      return true;
    }
  }
  return false;
}

}  // namespace

bool SerialPort::baud_supported(unsigned baud) {
  speed_t speed;
  return speed_of(baud, speed);
}

Status SerialPort::open(const std::string& path, unsigned baud, std::unique_ptr<SerialPort>& port) {
  speed_t speed;
  if (!speed_of(baud, speed)) return Status(EINVAL, std::to_string(baud) + " is not a baud rate of the serial driver");
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, "cannot open " + path);
  termios tty{};
  if (tcgetattr(fd.get(), &tty) < 0) return Status::from_errno(errno, path + " is not a tty");
  cfmakeraw(&tty);
  tty.c_cflag |= CLOCAL | CREAD;
  tty.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  tty.c_cc[VMIN] = 0;
  tty.c_cc[VTIME] = 0;
  cfsetispeed(&tty, speed);
  cfsetospeed(&tty, speed);
  if (tcsetattr(fd.get(), TCSANOW, &tty) < 0) return Status::from_errno(errno, path + ": cannot set " + std::to_string(baud) + " baud");
  tcflush(fd.get(), TCIOFLUSH);
  port.reset(new SerialPort(fd.release(), path, baud));
  return {};
}

SerialPort::~SerialPort() { ::close(fd_); }

Status SerialPort::available(unsigned& count) const {
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) < 0) return Status::from_errno(errno, path_);
  count = static_cast<unsigned>(waiting);
  return {};
}

Status SerialPort::read(unsigned max, std::vector<uint8_t>& data) {
  data.assign(max, 0);
  const ssize_t n = ::read(fd_, data.data(), max);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    data.clear();
    return {};
  }
  if (n < 0) {
    data.clear();
    return Status::from_errno(errno, "read of " + path_);
  }
  data.resize(static_cast<size_t>(n));
  return {};
}

Status SerialPort::write(const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The driver's buffer is full: wait for it to drain.
      tcdrain(fd_);
      continue;
    }
    if (n < 0) return Status::from_errno(errno, "write to " + path_);
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace pigd::cdev
