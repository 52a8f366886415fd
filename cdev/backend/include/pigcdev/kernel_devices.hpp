// The kernel's devices of this machine as a KernelBackend uses them: the
// header's GPIO chip (named, or found by its pin controller's label), the
// I2C, SPI and serial devices, and the board's revision.
#pragma once

#include <string>

#include "pigcdev/kernel_backend.hpp"
#include "pigcdev/pwm_line_routes.hpp"

namespace pigd::cdev {

// Fills `devices` (its log stays as it is), hardware PWM on the PWM class's
// chip `pwm_chip`; PWM, servos and HP on the lines the system shows muxed to
// a PWM chip, and on those of `pwm_lines` (which win), run on their
// channels. On failure `error` says why (no such chip: what was looked for
// and the chips there are).
bool open_kernel_devices(const std::string& chip, unsigned pwm_chip, KernelDevices& devices, std::string& error,
                         const PwmLineRoutes& pwm_lines = {});

}  // namespace pigd::cdev
