// The simulated board's lines as the daemon's commands see them (daemon
// semantics; results are daemon codes), and what the daemon keeps of each.
#pragma once

#include <cstdint>

#include "pigsim/board_front.hpp"
#include "pigsim/lines_api.hpp"

namespace pigsim {

class LinesFront : public LinesApi, private BoardFront {
 public:
  LinesFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int set_mode(unsigned gpio, unsigned mode) override;
  int get_mode(unsigned gpio) const override;
  int set_pull(unsigned gpio, unsigned pud) override;
  int read(unsigned gpio) const override;             // raw level 0/1, or -3
  int write(unsigned gpio, unsigned level) override;  // also switches the line to output
  uint32_t read_bank1() const override;               // raw levels of gpio 0-31
  uint32_t read_bank2() const override;               // raw levels of gpio 32-53 (bit 0 = gpio 32)
  int write_bank(unsigned bank, uint32_t bits, unsigned level) override;
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level) override;
  int set_watchdog(unsigned gpio, unsigned timeout_ms) override;

  unsigned pull(unsigned gpio) const;
  unsigned watchdog_timeout(unsigned gpio) const;  // ms, 0 = off
  unsigned output_latch(unsigned gpio) const;      // the level WRITE last set
};

}  // namespace pigsim
