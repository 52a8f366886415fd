// I2C as the daemon's commands need it: handles on a bus (I2CO, I2CC,
// I2CWD), transactions of segments that the SMBus and zip commands are built
// from, bit-banged buses on two lines (BI2CO, BI2CC, BI2CZ) and the BSC slave
// (BSCX). Results are daemon codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/backend_types.hpp"
#include "pigd/i2c_segment.hpp"

namespace pigd {

class I2cApi {
 public:
  virtual ~I2cApi() = default;
  virtual int i2c_open(unsigned bus, unsigned address, unsigned flags) = 0;
  virtual int i2c_close(unsigned handle) = 0;
  virtual int i2c_write_device(unsigned handle, const uint8_t* data, size_t count) = 0;
  // The bus and address of an open handle: 0, or -25.
  virtual int i2c_target(unsigned handle, unsigned& bus, unsigned& address) const = 0;
  // One transaction on `bus`: repeated starts between the segments, a stop
  // after the last when `stop` is set or one failed; each takes (bytes + 1) *
  // byte_us, 0 untimed. Returns how many went through.
  virtual size_t i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) = 0;
  // A stop condition to the devices at `addresses` of `bus`.
  virtual void i2c_stop(unsigned bus, const std::vector<unsigned>& addresses) = 0;
  // Whether transfers take the 100 kHz bus's time.
  virtual bool i2c_bus_timing() const = 0;

  // Opening saves both lines' modes and releases them; closing gives them back.
  virtual int bb_i2c_open(unsigned sda, unsigned scl, unsigned baud) = 0;
  virtual int bb_i2c_close(unsigned sda) = 0;
  // The open bus whose SDA is `sda`: 0, -2 or -108.
  virtual int bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const = 0;
  // The bus whose devices bit-banging on SDA and SCL reaches.
  virtual unsigned i2c_bus_on_lines(unsigned sda, unsigned scl) const = 0;

  // BSCX: fills the status word and the received bytes; 4 + their count.
  virtual int bsc_transfer(uint32_t control, const uint8_t* data, size_t count, uint32_t& status,
                           std::vector<uint8_t>& received) = 0;
};

}  // namespace pigd
