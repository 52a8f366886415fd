/*
 * Works out which PWM frequencies, ranges and clock divisors can be had for a requested value. One
 * part looks up sampled PWM settings by index in a fixed table; the other computes hardware PWM
 * and clock settings from the source rates that processor_of picks by board revision.
 */
#include "pigd/pwm_tables.hpp"

#include <cmath>
#include <initializer_list>

namespace pigd::pwm_tables {

namespace {
// Must stay in ascending order: frequency then falls as the index grows, which the end checks in
// index_for rely on.
constexpr unsigned kCycles[kFrequencies] = {1, 2, 4, 5, 8, 10, 16, 20, 25, 32, 40, 50, 80, 100, 160, 200, 400, 800};
constexpr unsigned kSlotsPerCycle = 25;
}  // namespace

// An index past the end gets the last entry.
unsigned cycles(unsigned index) { return kCycles[index < kFrequencies ? index : kFrequencies - 1]; }
unsigned real_range(unsigned index) { return kSlotsPerCycle * cycles(index); }

unsigned frequency(unsigned index) {
  const unsigned period_us = real_range(index) * kSampleUs;
  // Adding half the divisor rounds to the nearest hertz.
  return (1000000 + period_us / 2) / period_us;
}

unsigned index_for(unsigned hz) {
  if (hz > frequency(0)) return 0;
  if (hz < frequency(kFrequencies - 1)) return kFrequencies - 1;
  unsigned best = 0;
  unsigned best_diff = ~0u;
  for (unsigned i = 0; i < kFrequencies; ++i) {
    const unsigned f = frequency(i);
    const unsigned diff = f > hz ? f - hz : hz - f;
    if (diff < best_diff) best = i, best_diff = diff;  // a tie keeps the first, higher one
  }
  return best;
}

Processor processor_of(uint32_t revision) {
  // New-style revision codes (bit 23) name the processor in bits 12-15; 3 is
  // the one with the faster PLLD and oscillator.
  const bool newer = (revision & 0x800000) && ((revision >> 12) & 0xF) == 3;
  if (newer) return {750000000, 54000000, 187500000, 13184, 375000000};
  return {500000000, 19200000, 125000000, 4689, 250000000};
}

// hz must not be zero. With plld_hz 500000000 there are 250000000 counts a second, so 1000 Hz
// gives a real range of 250000, and a duty of half kHardwareRange gives data 125000.
HardwarePwm hardware_pwm(const Processor& cpu, unsigned hz, unsigned duty) {
  const uint64_t counts_per_s = cpu.plld_hz / 2;
  HardwarePwm out{};
  out.real_range = unsigned((counts_per_s + hz / 2) / hz);
  // At 600000000 Hz that same rate rounds to 0, which would divide by zero below.
  if (out.real_range == 0) out.real_range = 1;
  out.data = unsigned(uint64_t(duty) * out.real_range / kHardwareRange);
  out.achieved_hz = unsigned((counts_per_s + out.real_range / 2) / out.real_range);
  return out;
}

HardwareClock hardware_clock(const Processor& cpu, unsigned hz) {
  HardwareClock best{};
  double best_error = HUGE_VAL;
  for (uint64_t source : {cpu.oscillator_hz, cpu.plld_hz}) {
    unsigned whole, frac;
    if (hz < 23800000) {
      // Half a 4096th is added so that cutting off the fraction rounds to nearest. For 1000000 Hz,
      // 19200000 gives 19 + 819/4096, about 2.5 Hz off, while 500000000 gives exactly 500 and
      // wins.
      const double divisor = double(source) / hz + 0.5 / 4096;
      whole = unsigned(divisor);
      frac = unsigned((divisor - whole) * 4096);
    } else {
      whole = unsigned((source + hz / 2) / hz);
      frac = 0;
    }
    // If neither source has a divisor in this range, best is returned as it was initialised.
    if (whole < 2 || whole > 4095) continue;
    const double achieved = double(source) / (whole + frac / 4096.0);
    const double error = std::fabs(achieved - hz);
    if (error <= best_error) {  // a tie goes to the later source, PLLD
      best_error = error;
      best = {true, source, whole, frac, unsigned(std::lround(achieved))};
    }
  }
  return best;
}

}  // namespace pigd::pwm_tables
