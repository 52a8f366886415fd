// The kernel backend's front for serial ports over the kernel's ttys (its members are in
// serial_front.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pigd/serial_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class SerialFront : public SerialApi {
 public:
  explicit SerialFront(KernelImpl& k) : k_(k) { handles_.fill(-1); }
  ~SerialFront() override;  // closes the ttys still open
  int serial_open(const std::string& device, unsigned baud, unsigned flags) override;
  int serial_close(unsigned handle) override;
  int serial_write_byte(unsigned handle, unsigned byte) override;
  int serial_write(unsigned handle, const uint8_t* data, size_t count) override;
  int serial_read_byte(unsigned handle) override;
  int serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) override;
  int serial_data_available(unsigned handle) override;
  int bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits) override;
  int bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) override;
  int bb_serial_read_invert(unsigned gpio, unsigned invert) override;
  int bb_serial_read_close(unsigned gpio) override;

 private:
  KernelImpl& k_;
  std::mutex mutex_;  // the handles
  std::array<int, 32> handles_;  // tty ids, -1 free
};

}  // namespace pigd::cdev
