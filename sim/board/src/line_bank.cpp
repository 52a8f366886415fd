/*
 * Works out the level each line shows from its mode, pull, latch, outside driver and peripheral
 * output, and tells which pins a clock or PWM channel can reach. Two small pin tables serve both
 * the mode lookups and the HC and HP checks. The level is a stored result, not computed on
 * reading: whoever changes a line's state has to run level_of again before levels_from shows the
 * change.
 */
#include "line_bank.hpp"

#include <cstddef>

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

struct AltFunction {
  unsigned gpio;
  unsigned mode;
};

// The pins that carry a general-purpose clock, and the mode that connects it.
constexpr AltFunction kClockPins[] = {{4, kAlt0},  {5, kAlt0},  {6, kAlt0},  {20, kAlt5}, {21, kAlt5},
                                      {32, kAlt0}, {34, kAlt0}, {42, kAlt0}, {43, kAlt0}, {44, kAlt0}};
// The pins that carry a PWM channel, and the mode that connects it.
constexpr AltFunction kPwmPins[] = {{12, kAlt0}, {13, kAlt0}, {18, kAlt5}, {19, kAlt5}, {40, kAlt0},
                                    {41, kAlt0}, {45, kAlt0}, {52, kAlt1}, {53, kAlt1}};

// A linear search. The modes are unsigned, so -1 cannot clash with one and has_clock and has_pwm
// need only test for >= 0.
template <size_t N>
int mode_in(const AltFunction (&table)[N], unsigned gpio) {
  for (const AltFunction& pin : table)
    if (pin.gpio == gpio) return int(pin.mode);
  return -1;
}

bool has_clock(unsigned gpio) { return mode_in(kClockPins, gpio) >= 0; }
bool has_pwm(unsigned gpio) { return mode_in(kPwmPins, gpio) >= 0; }

}  // namespace

LineBank::LineBank() {
  for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
    lines_[gpio].pull = power_on_pull(gpio);
    lines_[gpio].level = level_of(lines_[gpio]);
  }
}

// The order of the tests is the priority: a connected peripheral, then the latch of an output,
// then the outside driver, then the pull. An input pulled up with driver 0 therefore reads 0, and
// with driver -1 reads 1; without a driver, pull-off reads 0 like pull-down.
unsigned LineBank::level_of(const Line& line) {
  // A running peripheral counts only while the line is in its mode; in any other mode the later
  // rules decide.
  if (line.peripheral >= 0 && line.mode == line.peripheral_mode) return unsigned(line.peripheral);
  if (line.mode == kOutput) return line.latch;
  if (line.driver >= 0) return unsigned(line.driver);
  return line.pull == kPullUp ? 1 : 0;
}

int LineBank::clock_mode(unsigned gpio) { return mode_in(kClockPins, gpio); }
int LineBank::pwm_mode(unsigned gpio) { return mode_in(kPwmPins, gpio); }

// The processor's reset pulls: up on 0-8, 34-36 and 46-53, none on 28-29,
// down on the rest.
unsigned LineBank::power_on_pull(unsigned gpio) {
  if (gpio <= 8 || (gpio >= 34 && gpio <= 36) || gpio >= 46) return kPullUp;
  if (gpio == 28 || gpio == 29) return kPullOff;
  return kPullDown;
}

// peripheral_mode may keep its old value, because peripheral -1 alone disables the first rule in
// level_of.
void LineBank::power_on(unsigned gpio) {
  Line& line = lines_[gpio];
  line.mode = kInput;
  line.pull = power_on_pull(gpio);
  line.latch = 0;
  line.driver = -1;
  line.peripheral = -1;
}

// Bit 0 is line `first`. From 32 the loop ends at gpio 53, which lands in bit 21, and bits 22-31
// stay 0.
uint32_t LineBank::levels_from(unsigned first) const {
  uint32_t bits = 0;
  for (unsigned gpio = first; gpio < first + 32 && gpio < kLineCount; ++gpio)
    bits |= lines_[gpio].level << (gpio - first);
  return bits;
}

int LineBank::check_clock(unsigned gpio, unsigned frequency, unsigned min_hz, unsigned max_hz) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (!has_clock(gpio)) return wire::kNotHclkGpio;
  // Frequency 0 passes even though it lies below min_hz.
  if (frequency != 0 && (frequency < min_hz || frequency > max_hz)) return wire::kBadHclkFreq;
  return 0;
}

int LineBank::check_pwm(unsigned gpio, unsigned frequency, unsigned duty, unsigned max_hz) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (!has_pwm(gpio)) return wire::kNotHpwmGpio;
  // A duty of exactly 1000000 passes. With duty and frequency both out of range, the duty code is
  // the one returned.
  if (duty > 1000000) return wire::kBadHpwmDuty;
  if (frequency > max_hz) return wire::kBadHpwmFreq;
  return 0;
}

}  // namespace pigd::sim
