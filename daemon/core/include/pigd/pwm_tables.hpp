// The daemon's numbers for its timed outputs at its default 5 µs sample rate:
// the software PWM frequencies and real ranges, servo resolution, and what
// the hardware PWM and clock achieve for a requested frequency.
#pragma once

#include <cstdint>

namespace pigd::pwm_tables {

constexpr unsigned kSampleUs = 5;
constexpr unsigned kFrequencies = 18;
constexpr unsigned kServoFrameUs = 20000;
constexpr unsigned kServoMinUs = 500, kServoMaxUs = 2500;
constexpr unsigned kMinRange = 25, kMaxRange = 40000;
constexpr unsigned kHardwareRange = 1000000;  // hardware duty and PRG's answer for hardware lines

// Samples (cycles of 25) per period at frequency index 0-17.
unsigned cycles(unsigned index);
unsigned real_range(unsigned index);  // 25 x cycles
unsigned frequency(unsigned index);   // Hz at the 5 µs sample rate
// The index PFS picks: the nearest frequency, the higher one on a tie.
unsigned index_for(unsigned hz);

// The processor's PWM/clock sources (the newer processor runs them faster).
struct Processor {
  uint64_t plld_hz;        // 500 MHz, or 750 MHz
  uint64_t oscillator_hz;  // 19.2 MHz, or 54 MHz
  unsigned max_pwm_hz;     // PLLD / 4
  unsigned min_clock_hz, max_clock_hz;
};
Processor processor_of(uint32_t revision);

struct HardwarePwm {
  unsigned real_range;  // PLLD/2 counts per period
  unsigned data;        // counts high
  unsigned achieved_hz;
};
HardwarePwm hardware_pwm(const Processor& cpu, unsigned hz, unsigned duty);

struct HardwareClock {
  bool usable;
  uint64_t source_hz;
  unsigned divisor_int, divisor_frac;  // frac in 1/4096
  unsigned achieved_hz;
};
HardwareClock hardware_clock(const Processor& cpu, unsigned hz);

}  // namespace pigd::pwm_tables
