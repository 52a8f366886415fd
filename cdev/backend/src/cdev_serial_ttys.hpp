// The SerialTtys port over the kernel's tty devices.
#pragma once

#include <map>
#include <memory>

#include "pigcdev/cdev_serial_port.hpp"
#include "pigcdev/serial_ttys.hpp"

namespace pigd::cdev {

class CdevSerialTtys : public SerialTtys {
 public:
  int open(const std::string& path, unsigned baud) override;
  // Erasing the entry destroys the port object; an unknown id is ignored.
  void close(int id) override { ports_.erase(id); }
  int write(int id, const uint8_t* data, size_t count) override;
  int read(int id, uint8_t* data, size_t count) override;
  int available(int id) override;

 private:
  cdev::SerialPort* port(int id);
  std::map<int, std::unique_ptr<cdev::SerialPort>> ports_;
  // Counts up from 0 and is never set back, so a closed port's id is not handed to a later one.
  int next_id_ = 0;
};

}  // namespace pigd::cdev
