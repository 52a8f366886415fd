// Software PWM and servo pulses (PWM, PRS, PFS, SERVO and their queries PRG,
// PFG, PRRG, GDC, GPW) and the hardware clock and PWM (HC, HP). Results are
// the daemon's: 0, the real range (PRS), the frequency chosen (PFS), or a code.
#pragma once

namespace pigd {

class PwmApi {
 public:
  virtual ~PwmApi() = default;
  virtual int set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) = 0;
  virtual int set_pwm_range(unsigned gpio, unsigned range) = 0;
  virtual int set_pwm_frequency(unsigned gpio, unsigned frequency) = 0;
  virtual int set_servo_pulsewidth(unsigned gpio, unsigned width) = 0;
  virtual int pwm_range(unsigned gpio) const = 0;
  virtual int pwm_frequency(unsigned gpio) const = 0;
  virtual int pwm_real_range(unsigned gpio) const = 0;
  virtual int pwm_dutycycle(unsigned gpio) const = 0;
  virtual int servo_pulsewidth(unsigned gpio) const = 0;
  virtual int hardware_clock(unsigned gpio, unsigned frequency) = 0;
  virtual int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) = 0;
};

}  // namespace pigd
