// What the kernel backend needs of the kernel's PWM class
// (/sys/class/pwm/pwmchipN/pwmK): a channel's period and duty, and stopping
// it. The unit over the kernel's PWM channels implements it.
#pragma once

#include <cstdint>
#include <string>

namespace pigd::cdev {

class PwmOutputs {
 public:
  virtual ~PwmOutputs() = default;
  // Runs `channel` (exported on first use): 0, or a negative errno (-ENOENT:
  // the board exposes no such channel).
  virtual int run(unsigned channel, uint64_t period_ns, uint64_t duty_ns) = 0;
  // Stops and unexports it, if it runs.
  virtual void stop(unsigned channel) = 0;
  // Where the channels are, for messages (/sys/class/pwm/pwmchipN).
  virtual std::string where() const = 0;
};

}  // namespace pigd::cdev
