// The PwmOutputs port over one chip of the kernel's PWM class.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pigcdev/cdev_pwm_channel.hpp"
#include "pigcdev/pwm_outputs.hpp"

namespace pigd::cdev {

class CdevPwmOutputs : public PwmOutputs {
 public:
  explicit CdevPwmOutputs(unsigned chip) : chip_(chip) {}
  int run(unsigned channel, uint64_t period_ns, uint64_t duty_ns) override;
  void stop(unsigned channel) override { channels_.erase(channel); }
  std::string where() const override { return "/sys/class/pwm/pwmchip" + std::to_string(chip_); }

 private:
  unsigned chip_;
  std::map<unsigned, std::unique_ptr<cdev::PwmChannel>> channels_;
};

}  // namespace pigd::cdev
