// The 54 lines' own state: mode, pull, output latch, outside driver, level and
// what the hardware clock and PWM were set to; and the rule that gives a
// line's level from these. Needs the board's lock.
#pragma once

#include <array>

#include "pigsim/board.hpp"

namespace pigd::sim {

class LineBank {
 public:
  struct Line {
    unsigned mode = kInput;
    unsigned pull = kPullDown;
    unsigned latch = 0;
    int driver = -1;  // -1: nothing drives the line from outside
    unsigned level = 0;
    // A hardware PWM or clock output: the level it drives now, shown while
    // the line is in `peripheral_mode` (-1: no output runs).
    int peripheral = -1;
    unsigned peripheral_mode = kAlt0;
  };

  // Every line as at power-on (levels included).
  LineBank();

  Line& operator[](unsigned gpio) { return lines_[gpio]; }
  const Line& operator[](unsigned gpio) const { return lines_[gpio]; }

  // The level the line's state gives it now.
  static unsigned level_of(const Line& line);
  static unsigned power_on_pull(unsigned gpio);
  // The alternative mode that connects a clock or PWM channel to the pin, or
  // -1 where the pin has none.
  static int clock_mode(unsigned gpio);
  static int pwm_mode(unsigned gpio);
  // Back to power-on (the levels are left for the board to update).
  void power_on(unsigned gpio);
  // The levels of 32 lines from `first` on (past gpio 53 they read 0).
  uint32_t levels_from(unsigned first) const;

  // HC and HP: the daemon's checks and codes (0 when they pass).
  static int check_clock(unsigned gpio, unsigned frequency, unsigned min_hz, unsigned max_hz);
  static int check_pwm(unsigned gpio, unsigned frequency, unsigned duty, unsigned max_hz);

 private:
  std::array<Line, kLineCount> lines_;
};

}  // namespace pigd::sim
