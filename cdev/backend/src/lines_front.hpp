// The kernel backend's front for lines and banks (its members are in
// lines_front.cpp).
#pragma once

#include <cstdint>

#include "pigd/lines_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class LinesFront : public LinesApi {
 public:
  explicit LinesFront(KernelImpl& k) : k_(k) {}
  int set_mode(unsigned gpio, unsigned mode) override;
  int get_mode(unsigned gpio) const override;
  int set_pull(unsigned gpio, unsigned pud) override;
  int read(unsigned gpio) const override;
  int write(unsigned gpio, unsigned level) override;
  int64_t read_bank1() const override;
  int64_t read_bank2() const override;
  int write_bank(unsigned bank, uint32_t bits, unsigned level) override;
  int trigger(unsigned gpio, unsigned pulse_us, unsigned level) override;
  int set_watchdog(unsigned gpio, unsigned timeout_ms) override;

 private:
  // The levels of the 32 lines from `first` on, or the daemon's code.
  int64_t read_bank(unsigned first) const;

  KernelImpl& k_;
};

}  // namespace pigd::cdev
