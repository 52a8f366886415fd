// A serial tty (/dev/serial0, /dev/ttyAMA0, /dev/ttyS0, a pty...) in raw
// mode, 8N1, at one of the termios baud rates; reads never block.
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pigd::cdev {

class SerialPort {
 public:
  // Opens PATH at BAUD. EINVAL: a baud rate termios does not have; ENOENT:
  // no such tty; ENOTTY: not a tty.
  static Status open(const std::string& path, unsigned baud, std::unique_ptr<SerialPort>& port);
  // Whether termios has BAUD.
  static bool baud_supported(unsigned baud);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  const std::string& path() const { return path_; }
  unsigned baud() const { return baud_; }
  // Bytes waiting to be read.
  Status available(unsigned& count) const;
  // Up to MAX bytes of those waiting (none is not an error).
  Status read(unsigned max, std::vector<uint8_t>& data);
  Status write(const std::vector<uint8_t>& data);

 private:
  SerialPort(int fd, std::string path, unsigned baud) : fd_(fd), path_(std::move(path)), baud_(baud) {}
  int fd_;
  std::string path_;
  unsigned baud_;
};

}  // namespace pigd::cdev
