// Serial ports through the daemon's handles (SERO, SERC, SERWB, SERW, SERRB,
// SERR, SERDA) and bit-bang serial reading on a line (SLRO, SLR, SLRI, SLRC).
// Results are daemon codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pigd {

class SerialApi {
 public:
  virtual ~SerialApi() = default;
  virtual int serial_open(const std::string& device, unsigned baud, unsigned flags) = 0;
  virtual int serial_close(unsigned handle) = 0;
  virtual int serial_write_byte(unsigned handle, unsigned byte) = 0;
  virtual int serial_write(unsigned handle, const uint8_t* data, size_t count) = 0;
  virtual int serial_read_byte(unsigned handle) = 0;
  virtual int serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) = 0;
  virtual int serial_data_available(unsigned handle) = 0;

  virtual int bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits) = 0;
  // Up to `max_bytes` (whole words) into `out`: the count.
  virtual int bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) = 0;
  virtual int bb_serial_read_invert(unsigned gpio, unsigned invert) = 0;
  virtual int bb_serial_read_close(unsigned gpio) = 0;
};

}  // namespace pigd
