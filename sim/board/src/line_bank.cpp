#include "line_bank.hpp"

#include <algorithm>
#include <iterator>

#include "pigsim/wire_errors.hpp"

namespace pigsim {

namespace {

bool has_clock(unsigned gpio) {
  static const unsigned lines[] = {4, 5, 6, 20, 21, 32, 34, 42, 43, 44};
  return std::find(std::begin(lines), std::end(lines), gpio) != std::end(lines);
}

bool has_pwm(unsigned gpio) {
  static const unsigned lines[] = {12, 13, 18, 19, 40, 41, 45, 52, 53};
  return std::find(std::begin(lines), std::end(lines), gpio) != std::end(lines);
}

}  // namespace

LineBank::LineBank() {
  for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
    lines_[gpio].pull = power_on_pull(gpio);
    lines_[gpio].level = level_of(lines_[gpio]);
  }
}

unsigned LineBank::level_of(const Line& line) {
  if (line.mode == kOutput) return line.latch;
  if (line.driver >= 0) return unsigned(line.driver);
  return line.pull == kPullUp ? 1 : 0;
}

// The processor's reset pulls: up on 0-8, 34-36 and 46-53, none on 28-29,
// down on the rest.
unsigned LineBank::power_on_pull(unsigned gpio) {
  if (gpio <= 8 || (gpio >= 34 && gpio <= 36) || gpio >= 46) return kPullUp;
  if (gpio == 28 || gpio == 29) return kPullOff;
  return kPullDown;
}

void LineBank::power_on(unsigned gpio) {
  Line& line = lines_[gpio];
  line.mode = kInput;
  line.pull = power_on_pull(gpio);
  line.latch = 0;
  line.driver = -1;
  line.hardware = {};
}

uint32_t LineBank::levels_from(unsigned first) const {
  uint32_t bits = 0;
  for (unsigned gpio = first; gpio < first + 32 && gpio < kLineCount; ++gpio)
    bits |= lines_[gpio].level << (gpio - first);
  return bits;
}

int LineBank::set_clock(unsigned gpio, unsigned frequency) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (!has_clock(gpio)) return wire::kNotHclkGpio;
  if (frequency != 0 && (frequency < 4689 || frequency > 250000000)) return wire::kBadHclkFreq;
  lines_[gpio].hardware.clock_hz = frequency;
  return 0;
}

int LineBank::set_pwm(unsigned gpio, unsigned frequency, unsigned duty) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (!has_pwm(gpio)) return wire::kNotHpwmGpio;
  if (duty > 1000000) return wire::kBadHpwmDuty;
  if (frequency > 125000000) return wire::kBadHpwmFreq;
  lines_[gpio].hardware.pwm_hz = frequency;
  lines_[gpio].hardware.pwm_duty = frequency ? duty : 0;
  return 0;
}

}  // namespace pigsim
