// Lines and banks as the daemon's commands see them (MODES, MODEG, PUD, READ,
// WRITE, BR1/BR2, BC1/BC2/BS1/BS2, TRIG, WDOG). Results are daemon codes.
#pragma once

#include <cstdint>

namespace pigd {

class LinesApi {
 public:
  virtual ~LinesApi() = default;
  virtual int set_mode(unsigned gpio, unsigned mode) = 0;
  virtual int get_mode(unsigned gpio) const = 0;
  virtual int set_pull(unsigned gpio, unsigned pud) = 0;
  virtual int read(unsigned gpio) const = 0;             // level 0/1, or -3
  virtual int write(unsigned gpio, unsigned level) = 0;  // also switches the line to output
  // The levels of a bank's lines, or a negative daemon code when the lines
  // cannot be read at all.
  virtual int64_t read_bank1() const = 0;  // gpio 0-31
  virtual int64_t read_bank2() const = 0;  // gpio 32-53 (bit 0 = gpio 32)
  // Sets (level 1) or clears (level 0) the output latch of the lines in `bits`
  // of bank 1 (gpio 0-31) or bank 2 (gpio 32-53); modes are unchanged.
  virtual int write_bank(unsigned bank, uint32_t bits, unsigned level) = 0;
  // A pulse of `pulse_us` at `level` on an output line, then the other level.
  virtual int trigger(unsigned gpio, unsigned pulse_us, unsigned level) = 0;
  // A watchdog report (flags 0x20 | gpio) after `timeout_ms` without a change.
  virtual int set_watchdog(unsigned gpio, unsigned timeout_ms) = 0;
};

}  // namespace pigd
