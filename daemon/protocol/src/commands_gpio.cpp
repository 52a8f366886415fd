// Lines: modes, pulls, levels, banks, trigger pulses, watchdogs, filters and
// the hardware clock and PWM.
#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

// Most handlers here only pass their parameters on and return the backend's result as the answer.
// Permission for MODES, PUD, WRITE, TRIG, HC and HP has been tested by the dispatcher before they
// run.
int32_t modes(CommandCall& c) { return c.backend.lines().set_mode(c.p1, c.p2); }
int32_t modeg(CommandCall& c) { return c.backend.lines().get_mode(c.p1); }
int32_t pud(CommandCall& c) { return c.backend.lines().set_pull(c.p1, c.p2); }
int32_t read(CommandCall& c) { return c.backend.lines().read(c.p1); }
int32_t write(CommandCall& c) { return c.backend.lines().write(c.p1, c.p2); }
int32_t wdog(CommandCall& c) { return c.backend.lines().set_watchdog(c.p1, c.p2); }
// All 32 bits are levels, so with bit 31 set the result is negative without being an error code.
int32_t br1(CommandCall& c) { return int32_t(c.backend.lines().read_bank1()); }
int32_t br2(CommandCall& c) { return int32_t(c.backend.lines().read_bank2()); }
// The daemon changes the permitted lines among `bits` and answers "some
// permitted" when it left any out.
int32_t write_permitted(CommandCall& c, unsigned bank, unsigned level) {
  const uint32_t allowed = uint32_t(c.backend.system().user_mask() >> (bank == 1 ? 0 : 32));
  const int result = c.backend.lines().write_bank(bank, c.p1 & allowed, level);
  // A backend error takes precedence over "some permitted".
  if (result != 0) return result;
  // With 0x8048 allowed, a request for 0x8049 changes the three permitted lines and still answers
  // kSomePermitted.
  return (c.p1 & allowed) == c.p1 ? 0 : int32_t(wire::kSomePermitted);
}

int32_t bc1(CommandCall& c) { return write_permitted(c, 1, 0); }
int32_t bc2(CommandCall& c) { return write_permitted(c, 2, 0); }
int32_t bs1(CommandCall& c) { return write_permitted(c, 1, 1); }
int32_t bs2(CommandCall& c) { return write_permitted(c, 2, 1); }
// The level comes from the extension; if the client sent none it counts as 0.
int32_t trig(CommandCall& c) { return c.backend.lines().trigger(c.p1, c.p2, c.ext_u32()); }
// p1 goes on whole, password bits included; only the permission test masks them off.
int32_t hc(CommandCall& c) { return c.backend.pwm().hardware_clock(c.p1, c.p2); }
int32_t hp(CommandCall& c) { return c.backend.pwm().hardware_pwm(c.p1, c.p2, c.ext_u32()); }
int32_t fg(CommandCall& c) { return c.backend.notify().set_glitch_filter(c.p1, c.p2); }
int32_t fn(CommandCall& c) { return c.backend.notify().set_noise_filter(c.p1, c.p2, c.ext_u32()); }

}  // namespace

void register_gpio_commands(CommandTable& table) {
  table.add(wire::kModes, modes);
  table.add(wire::kModeg, modeg);
  table.add(wire::kPud, pud);
  table.add(wire::kRead, read);
  table.add(wire::kWrite, write);
  table.add(wire::kWdog, wdog);
  table.add(wire::kBr1, br1);
  table.add(wire::kBr2, br2);
  table.add(wire::kBc1, bc1);
  table.add(wire::kBc2, bc2);
  table.add(wire::kBs1, bs1);
  table.add(wire::kBs2, bs2);
  table.add(wire::kTrig, trig);
  table.add(wire::kHc, hc);
  table.add(wire::kHp, hp);
  table.add(wire::kFg, fg);
  table.add(wire::kFn, fn);
}

}  // namespace pigd
