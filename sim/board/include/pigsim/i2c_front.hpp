// The simulated board's I2C buses (devices attach through DevicesFront),
// bit-banged I2C and the BSC slave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigsim/board_front.hpp"
#include "pigd/i2c_api.hpp"

namespace pigd::sim {

class I2cFront : public I2cApi, private BoardFront {
 public:
  I2cFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  // Buses that exist (their device file could be opened). Default: bus 1.
  void set_buses(std::vector<unsigned> buses);
  int i2c_open(unsigned bus, unsigned address, unsigned flags) override;
  int i2c_close(unsigned handle) override;
  int i2c_write_device(unsigned handle, const uint8_t* data, size_t count) override;
  // Models the 100 kHz bus: each segment of n bytes then takes (n + 1) * 90 µs
  // (its address byte too) before the device sees it and the command
  // answers. Off by default.
  void set_i2c_bus_timing(bool on);
  bool i2c_bus_timing() const override;
  int open_i2c_handles() const;
  int i2c_target(unsigned handle, unsigned& bus, unsigned& address) const override;
  // See I2cBus.
  size_t i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) override;
  void i2c_stop(unsigned bus, const std::vector<unsigned>& addresses) override;
  // Bit-banging on SDA and SCL reaches the devices of `bus`; pairs not set
  // reach bus 1.
  void set_i2c_bus_lines(unsigned sda, unsigned scl, unsigned bus);
  unsigned i2c_bus_on_lines(unsigned sda, unsigned scl) const override;

  // BI2CO/BI2CC: opening saves both lines' modes and releases them (input,
  // the pull-ups hold them high); closing gives the saved modes back.
  int bb_i2c_open(unsigned sda, unsigned scl, unsigned baud) override;
  int bb_i2c_close(unsigned sda) override;
  int bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const override;

  // BSCX: its pins, registers and transmit FIFO, with no master on the bus.
  int bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                   std::vector<uint8_t>& received) override;
};

}  // namespace pigd::sim
