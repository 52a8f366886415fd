// What the kernel backend needs of the lines whose PWM function a channel of
// the kernel's PWM class drives: PWM, servo pulses and HP on such a line run
// on its channel, timed by the hardware instead of the timing thread.
#pragma once

#include <cstdint>
#include <string>

namespace pigd::cdev {

class PwmLines {
 public:
  virtual ~PwmLines() = default;
  // Whether a channel drives `gpio` in its PWM function.
  virtual bool serves(unsigned gpio) const = 0;
  // Runs the line's channel (exported on first use): 0 or a negative errno.
  virtual int run(unsigned gpio, uint64_t period_ns, uint64_t duty_ns) = 0;
  // Stops and unexports it, if it runs.
  virtual void stop(unsigned gpio) = 0;
  // The line's channel, for messages (/sys/class/pwm/pwmchipN/pwmK).
  virtual std::string where(unsigned gpio) const = 0;
};

}  // namespace pigd::cdev
