// Software PWM and servo pulses: PWM, PRS, PFS, SERVO and the getters PRG,
// PFG, PRRG, GDC, GPW (the hardware clock and PWM are in commands_gpio.cpp).
#include "command_table.hpp"

namespace pigd {

namespace {

int32_t pwm(CommandCall& c) { return c.backend.pwm().set_pwm_dutycycle(c.p1, c.p2); }
int32_t prs(CommandCall& c) { return c.backend.pwm().set_pwm_range(c.p1, c.p2); }
int32_t pfs(CommandCall& c) { return c.backend.pwm().set_pwm_frequency(c.p1, c.p2); }
int32_t servo(CommandCall& c) { return c.backend.pwm().set_servo_pulsewidth(c.p1, c.p2); }
int32_t prg(CommandCall& c) { return c.backend.pwm().pwm_range(c.p1); }
int32_t pfg(CommandCall& c) { return c.backend.pwm().pwm_frequency(c.p1); }
int32_t prrg(CommandCall& c) { return c.backend.pwm().pwm_real_range(c.p1); }
int32_t gdc(CommandCall& c) { return c.backend.pwm().pwm_dutycycle(c.p1); }
int32_t gpw(CommandCall& c) { return c.backend.pwm().servo_pulsewidth(c.p1); }

}  // namespace

void register_pwm_commands(CommandTable& table) {
  table.add(wire::kPwm, pwm);
  table.add(wire::kPrs, prs);
  table.add(wire::kPfs, pfs);
  table.add(wire::kServo, servo);
  table.add(wire::kPrg, prg);
  table.add(wire::kPfg, pfg);
  table.add(wire::kPrrg, prrg);
  table.add(wire::kGdc, gdc);
  table.add(wire::kGpw, gpw);
}

}  // namespace pigd
