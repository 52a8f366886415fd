// Which channel of the kernel's PWM class drives which line: given on the
// command line (LINE=CHIP:CHANNEL), or read from the system, where the pin
// controller's debugfs shows a line muxed to a PWM chip's device.
#pragma once

#include <map>
#include <string>

namespace pigd::cdev {

struct PwmRoute {
  unsigned chip = 0;     // /sys/class/pwm/pwmchipN
  unsigned channel = 0;  // its pwmK
  bool operator==(const PwmRoute& o) const { return chip == o.chip && channel == o.channel; }
};

using PwmLineRoutes = std::map<unsigned, PwmRoute>;  // by line

// "18=0:2" as line 18 on pwmchip0's channel 2; false with a message in `error`.
bool parse_pwm_route(const std::string& text, unsigned& gpio, PwmRoute& route, std::string& error);

// The lines 12, 13, 18 and 19 that a pin controller under `pinctrl_root`
// (debugfs' pinctrl folder) shows muxed to the device of a chip under
// `pwm_class_root`, each on the channel that line reaches (`rp1`: the Pi 5's
// numbering). Empty where the files are not there (debugfs not mounted).
PwmLineRoutes read_pwm_routes(const std::string& pinctrl_root = "/sys/kernel/debug/pinctrl",
                              const std::string& pwm_class_root = "/sys/class/pwm", bool rp1 = false);

// The PWM channel a line reaches in its PWM function: on the Pi 5's RP1
// 12, 13, 18 and 19 are channels 0-3; on the older processors 12 and 18 are
// channel 0, 13 and 19 channel 1. -1 for a line without one.
int pwm_channel_of(unsigned gpio, bool rp1);

}  // namespace pigd::cdev
