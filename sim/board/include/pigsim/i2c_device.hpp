// What sits on the board's I2C buses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/i2c_segment.hpp"

namespace pigd::sim {

// A device on an I2C bus. A transaction reaches it as segments: each one a
// start (the first) or a repeated start, the device's address byte and the
// bytes of a write() or a read(); the stop that ends the transaction calls
// stop(). A false result means the device did not acknowledge its address
// (-82 or -83 to the client); the segment then took nothing. A zero-length
// segment is the quick command, quick().
//
// Every call runs on a connection's thread without any board lock held (so it
// may call the board). One bus carries one transaction at a time, but the
// device's script verbs run on other threads, so a device guards its state.
class I2CDevice {
 public:
  virtual ~I2CDevice() = default;
  virtual bool write(const uint8_t* data, size_t count) = 0;
  // A device that only listens acknowledges and lets the bus's pull-ups be
  // read: every byte 0xFF.
  virtual bool read(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) data[i] = 0xFF;
    return true;
  }
  // More bytes of the read segment under way (an SMBus block read learns its
  // length from the first byte). Devices that read on from a pointer need
  // nothing else.
  virtual void read_on(uint8_t* data, size_t count) { read(data, count); }
  virtual bool quick(bool /*read*/) { return true; }
  virtual void stop() {}
};

}  // namespace pigd::sim
