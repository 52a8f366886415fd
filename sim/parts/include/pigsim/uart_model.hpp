// A serial device at the far end of one of the board's serial ports.
//
// Board line:   uart NAME DEVICE [loopback]
//   DEVICE      the port's name as a program opens it (/dev/ttyS0,
//               /dev/serial0, ...: it must start with /dev/tty or /dev/serial);
//               the port exists while the part is on the board
//   loopback    transmit wired to receive: what a program writes comes back
//               to it, each byte as it is sent
// Script verbs: send TEXT...         TEXT (the words joined by blanks) and a
//                                    newline go to the program at the port's
//                                    baud rate; lost while the port is closed
//               loopback on|off      wire transmit to receive, or undo it
//
// Without loopback what a program writes is printed on standard output a
// line at a time as it arrives: "DEVICE: TEXT", with bytes other than
// printable ASCII as \xHH (a carriage return as \r).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class UartModel : public Device {
 public:
  UartModel(Board& board, std::string device, bool loopback);
  ~UartModel() override;
  UartModel(const UartModel&) = delete;
  UartModel& operator=(const UartModel&) = delete;

  std::string kind() const override { return "uart"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // "/dev/ttyS0 open at 9600 baud, loopback, 12 bytes received, 6 sent"
  std::string status() const override;
  // The header's UART lines (TX 14, RX 15) for the port they carry on the
  // default board, /dev/serial0 or /dev/ttyS0; none for other ports.
  std::vector<unsigned> lines() const override;

  // Sends bytes to the program at the port's baud rate; false if they were lost.
  bool send(const std::string& bytes);
  void set_loopback(bool on);
  bool loopback() const;
  // Everything received from the program so far (printed or looped back).
  std::string received() const;

 private:
  class End;
  Board& board_;
  std::string device_;
  std::shared_ptr<End> end_;
};

std::unique_ptr<Device> make_uart(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
