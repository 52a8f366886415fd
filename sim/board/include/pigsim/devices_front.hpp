// The devices attached to the simulated board's buses and ports, and how long
// their transfers take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pigsim/board_front.hpp"
#include "pigsim/i2c_device.hpp"
#include "pigsim/serial_device.hpp"
#include "pigsim/spi_device.hpp"

namespace pigd::sim {

class DevicesFront : private BoardFront {
 public:
  DevicesFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  void attach_i2c(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device);
  void detach_i2c(unsigned bus, unsigned address);
  bool i2c_attached(unsigned bus, unsigned address) const;

  // On the main SPI block's chip enable `channel`.
  void attach_spi(unsigned channel, std::shared_ptr<SpiDevice> device);
  void detach_spi(unsigned channel);

  // A serial device exists while a part is attached at its name.
  void attach_serial(const std::string& device, std::shared_ptr<SerialDevice> part);
  void detach_serial(const std::string& device);
  // What the part at `device` sends (see SerialPorts): paced at the port's
  // baud rate, or arriving at once. Returns how many bytes were lost.
  size_t serial_send(const std::string& device, const uint8_t* data, size_t count, bool paced);
  unsigned serial_open_baud(const std::string& device) const;  // 0 while closed

  // SPI, bit-bang SPI and serial transfers take their bus's time (on by
  // default). Off, they complete at once: every edge of a transfer at the
  // present tick, serial bytes with no time between them (for fuzzing, where
  // a slow bus would only stall the search).
  void set_transfer_timing(bool on);
  bool transfer_timing() const;
};

}  // namespace pigd::sim
