/*
 * Two tests without state for serial settings: a baud rate must equal one of the listed rates, and
 * a device name must begin with an accepted prefix.
 */
#include "pigd/serial_checks.hpp"

#include <algorithm>
#include <iterator>

namespace pigd {

bool valid_serial_baud(unsigned baud) {
  static const unsigned rates[] = {50,   75,   110,  134,  150,   200,   300,   600,    1200,
                                   1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
  return std::find(std::begin(rates), std::end(rates), baud) != std::end(rates);
}

bool valid_serial_device_name(const std::string& device) {
  // rfind from position 0 can match only at the start, so "x/dev/tty" fails.
  return device.rfind("/dev/tty", 0) == 0 || device.rfind("/dev/serial", 0) == 0;
}

}  // namespace pigd
