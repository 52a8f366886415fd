// The simulated board's lines as the daemon's commands see them (daemon
// semantics; results are daemon codes), and what the daemon keeps of each.
#pragma once

#include <cstdint>
#include <vector>

#include "pigsim/board_front.hpp"
#include "pigd/lines_api.hpp"
#include "pigsim/pwm_front.hpp"

namespace pigd::sim {

class LinesFront : public LinesApi, private BoardFront {
 public:
  LinesFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int set_mode(unsigned gpio, unsigned mode) override;
  int get_mode(unsigned gpio) const override;
  int set_pull(unsigned gpio, unsigned pud) override;
  int read(unsigned gpio) const override;             // raw level 0/1, or -3
  int write(unsigned gpio, unsigned level) override;  // also switches the line to output
  int64_t read_bank1() const override;                // raw levels of gpio 0-31
  int64_t read_bank2() const override;                // raw levels of gpio 32-53 (bit 0 = gpio 32)
  int write_bank(unsigned bank, uint32_t bits, unsigned level) override;
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level) override;
  int set_watchdog(unsigned gpio, unsigned timeout_ms) override;

  unsigned pull(unsigned gpio) const;
  unsigned watchdog_timeout(unsigned gpio) const;  // ms, 0 = off
  unsigned output_latch(unsigned gpio) const;      // the level WRITE last set

  // Lines 0 to count-1 as the board's actions have made them so far, in one
  // call that waits for none of them (a live view that asked line by line,
  // many times a second, would make every call catch the board up).
  struct LineState {
    unsigned mode = 0;
    unsigned pull = 0;
    unsigned level = 0;
    bool driven = false;
    PwmFront::LineFunction function;
    PwmFront::HardwareOutput hardware;
  };
  struct Picture {
    std::vector<LineState> lines;
    bool wave_running = false;
  };
  Picture picture(unsigned count) const;
};

}  // namespace pigd::sim
