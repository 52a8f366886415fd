// What the daemon remembers of each line's output function: a tag (nothing,
// WRITE, software PWM, servo, hardware clock, hardware PWM), its width
// (dutycycle or pulse width), and the software PWM's range and frequency
// index, which a line keeps whatever its function. Needs the board's lock.
#pragma once

#include <array>

#include "pigsim/board.hpp"

namespace pigd::sim {

class LineFunctions {
 public:
  static constexpr unsigned kDefaultRange = 255;
  static constexpr unsigned kDefaultFrequencyIndex = 5;

  PwmFront::LineFunction& operator[](unsigned gpio) { return lines_[gpio]; }
  const PwmFront::LineFunction& operator[](unsigned gpio) const { return lines_[gpio]; }
  void power_on(unsigned gpio) { lines_[gpio] = PwmFront::LineFunction{}; }

 private:
  std::array<PwmFront::LineFunction, kLineCount> lines_;
};

}  // namespace pigd::sim
