// The kernel backend's front for software PWM and servo pulses, and the hardware PWM and clock it lacks (its members are in
// pwm_front.cpp).
#pragma once

#include "pigd/pwm_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class PwmFront : public PwmApi {
 public:
  explicit PwmFront(KernelImpl& k) : k_(k) {}
  int set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) override;
  int set_pwm_range(unsigned gpio, unsigned range) override;
  int set_pwm_frequency(unsigned gpio, unsigned frequency) override;
  int set_servo_pulsewidth(unsigned gpio, unsigned width) override;
  int pwm_range(unsigned gpio) const override;
  int pwm_frequency(unsigned gpio) const override;
  int pwm_real_range(unsigned gpio) const override;
  int pwm_dutycycle(unsigned gpio) const override;
  int servo_pulsewidth(unsigned gpio) const override;
  int hardware_clock(unsigned gpio, unsigned frequency) override;
  int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) override;

 private:
  KernelImpl& k_;
};

}  // namespace pigd::cdev
