// What sits at the far end of one of the board's serial devices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigd::sim {

// A device wired to a serial port (/dev/ttyS0, /dev/serial0, ...). receive()
// gets the bytes a program wrote as they arrive at the baud rate; it runs on
// the board's timer thread without any board lock held, so it may call the
// board (DevicesFront::serial_send to answer). `baud` is the rate the port was
// opened at.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual void receive(const uint8_t* data, size_t count, unsigned baud) = 0;
};

}  // namespace pigd::sim
