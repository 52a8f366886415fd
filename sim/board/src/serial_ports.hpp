// The board's serial ports: the devices that exist (one attached part each),
// the daemon's 16 handles, and the bytes on their way at the baud rate, ten
// bit times a byte (start, eight data bits, stop). What a program writes
// waits in the port's 4096-byte output buffer and reaches the device byte by
// byte; what the device sends fills the port's input buffer the same way.
// Bytes sent while no handle has the port open are lost, as on a real port.
// It has its own lock; a device's receive() runs without it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board_clock.hpp"
#include "pigsim/serial_device.hpp"

namespace pigd::sim {

class SerialPorts {
 public:
  static constexpr unsigned kHandles = 16;
  static constexpr size_t kOutputBuffer = 4096;
  static constexpr size_t kInputBuffer = 4096;

  explicit SerialPorts(BoardClock& clock) : clock_(clock) {}

  void attach(const std::string& device, std::shared_ptr<SerialDevice> part);
  void detach(const std::string& device);
  int open(const std::string& device, unsigned baud, unsigned flags);
  int close(unsigned handle);
  // Queues what fits in the output buffer; `accepted` says how much. Result 0
  // or -25.
  int write(unsigned handle, const uint8_t* data, size_t count, size_t& accepted);
  int read(unsigned handle, size_t count, std::vector<uint8_t>& data);
  int available(unsigned handle);
  bool is_open(unsigned handle);
  // The device sends bytes to the program: at the port's baud rate after
  // what it is still sending (paced), or arriving at once (a loopback wire
  // hands over each byte as it is sent). Returns how many were lost because
  // the port is not open or its input buffer is full.
  size_t send(const std::string& device, const uint8_t* data, size_t count, bool paced);
  // The baud rate the device's port is open at, 0 while closed.
  unsigned open_baud(const std::string& device);
  // Off: bytes take no time on the wire.
  void set_timing(bool on) { timing_ = on; }
  // Every handle closed and every byte under way dropped; devices stay.
  void close_all();

 private:
  struct Port {
    std::shared_ptr<SerialDevice> part;
    unsigned handles = 0;  // open handles on it
    unsigned baud = 0;
    std::deque<uint8_t> input;
    std::deque<std::pair<uint64_t, uint8_t>> to_part;     // due time, byte
    std::deque<std::pair<uint64_t, uint8_t>> to_program;  // due time, byte
    uint64_t to_part_free_us = 0;
    uint64_t to_program_free_us = 0;
    bool to_part_chain = false;
    bool to_program_chain = false;
  };
  struct Slot {
    bool open = false;
    std::string device;
  };

  uint64_t byte_us(unsigned baud) const { return timing_ ? (10000000ull + baud - 1) / baud : 0; }
  // Needs `mutex_`.
  void start_to_part(const std::string& device, Port& port);
  void start_to_program(const std::string& device, Port& port);
  void deliver_to_part(const std::string& device, uint64_t generation);
  void deliver_to_program(const std::string& device, uint64_t generation);
  Port* port_of(unsigned handle);

  BoardClock& clock_;
  std::mutex mutex_;
  std::map<std::string, Port> ports_;
  std::array<Slot, kHandles> slots_{};
  std::atomic<bool> timing_{true};
  uint64_t generation_ = 0;  // bumped by close_all: chains still scheduled stop
};

}  // namespace pigd::sim
