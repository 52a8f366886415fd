// The simulated board's timed outputs: software PWM and servo pulses, the
// hardware clock and PWM, and what the daemon remembers of a line's output.
//
// Software PWM and servo pulses on gpio 0-31 (PWM, PRS, PFS, SERVO) run at
// the daemon's 5 µs sample rate: every PWM line and servo rises at the same
// grid points (multiples of its period from board time 0), PWM high for
// floor(dutycycle x real range / range) samples of 5 µs, a servo for its
// width rounded down to 5 µs every 20 ms. A change shows from the next
// period on.
//
// HC and HP connect the pin's clock or PWM channel (its alternative mode)
// and run it; pins on the same clock or channel share it. Up to 25 kHz its
// edges are on the timeline like any others; above, the pins show a steady
// high (a duty of 0: low).
#pragma once

#include "pigsim/board_front.hpp"
#include "pigd/pwm_api.hpp"

namespace pigd::sim {

class PwmFront : public PwmApi, private BoardFront {
 public:
  PwmFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) override;
  int set_pwm_range(unsigned gpio, unsigned range) override;
  int set_pwm_frequency(unsigned gpio, unsigned frequency) override;
  int set_servo_pulsewidth(unsigned gpio, unsigned width) override;
  // PRG, PFG, PRRG, GDC, GPW: the daemon's answers for any function,
  // hardware ones included.
  int pwm_range(unsigned gpio) const override;
  int pwm_frequency(unsigned gpio) const override;
  int pwm_real_range(unsigned gpio) const override;
  int pwm_dutycycle(unsigned gpio) const override;
  int servo_pulsewidth(unsigned gpio) const override;
  int hardware_clock(unsigned gpio, unsigned frequency) override;
  int hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) override;

  // What HC and HP last set on a pin's clock and PWM channel (0 = stopped).
  struct HardwareOutput {
    unsigned clock_hz = 0;
    unsigned pwm_hz = 0;
    unsigned pwm_duty = 0;  // 0-1000000
  };
  HardwareOutput hardware_output(unsigned gpio) const;

  // What the daemon remembers of a line's output: the function that drives it
  // (a MODES to another mode, a WRITE, PWM, SERVO, HP and HC change it, and
  // switching from one to another first stops the old one), the width
  // (dutycycle or pulse width) and the software PWM's range and frequency
  // index (defaults 255 and 5, that is 800 Hz), which the line keeps.
  enum class Function : unsigned { kUndefined, kWrite, kPwm, kServo, kHardwareClock, kHardwarePwm };
  struct LineFunction {
    Function function = Function::kUndefined;
    unsigned width = 0;
    unsigned range = 255;
    unsigned frequency_index = 5;
  };
  LineFunction line_function(unsigned gpio) const;
};

}  // namespace pigd::sim
