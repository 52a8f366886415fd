// The simulated board's serial ports (a port exists while a part is attached
// at its name, see DevicesFront) and bit-bang serial reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pigsim/board_front.hpp"
#include "pigd/serial_api.hpp"

namespace pigd::sim {

class SerialFront : public SerialApi, private BoardFront {
 public:
  SerialFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int serial_open(const std::string& device, unsigned baud, unsigned flags) override;
  int serial_close(unsigned handle) override;
  int serial_write_byte(unsigned handle, unsigned byte) override;
  // Waits (in 50 ms naps, as the daemon does) while the output buffer is full.
  int serial_write(unsigned handle, const uint8_t* data, size_t count) override;
  int serial_read_byte(unsigned handle) override;
  int serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) override;
  int serial_data_available(unsigned handle) override;

  int bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits) override;  // SLRO
  int bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) override;  // SLR
  int bb_serial_read_invert(unsigned gpio, unsigned invert) override;  // SLRI
  int bb_serial_read_close(unsigned gpio) override;                    // SLRC
};

}  // namespace pigd::sim
