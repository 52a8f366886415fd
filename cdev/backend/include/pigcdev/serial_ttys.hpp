// What the kernel backend needs of the serial ports (tty devices). The unit
// over the kernel's devices implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pigd::cdev {

class SerialTtys {
 public:
  virtual ~SerialTtys() = default;
  // Opens `path` raw, 8N1, at `baud`, without blocking reads: an id, or a
  // negative errno.
  virtual int open(const std::string& path, unsigned baud) = 0;
  virtual void close(int id) = 0;
  // Bytes written (all of them, waiting for room), or a negative errno.
  virtual int write(int id, const uint8_t* data, size_t count) = 0;
  // Bytes read, 0 when none wait, or a negative errno.
  virtual int read(int id, uint8_t* data, size_t count) = 0;
  // Bytes waiting, or a negative errno.
  virtual int available(int id) = 0;
};

}  // namespace pigd::cdev
