// What the daemon accepts in SERO before it looks for the device: a tty or
// serial device's name and one of the standard baud rates.
#pragma once

#include <string>

namespace pigd {

bool valid_serial_baud(unsigned baud);
bool valid_serial_device_name(const std::string& device);

}  // namespace pigd
