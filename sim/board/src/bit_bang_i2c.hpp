// The buses the daemon bit-bangs on pairs of lines (BI2CO): which line is whose
// SDA and SCL, the half-period of each, and the modes the lines had before.
// It has its own lock; the Board front changes the lines' modes.
#pragma once

#include <array>
#include <mutex>

namespace pigd::sim {

class BitBangI2c {
 public:
  static constexpr unsigned kLines = 32;

  struct Bus {
    bool open = false;
    unsigned scl = 0;
    unsigned half_period_us = 0;
    int sda_mode = 0;
    int scl_mode = 0;
  };

  // Claims both lines for a bus; the daemon's codes for lines out of range,
  // a baud rate out of range or a line already in use.
  int claim(unsigned sda, unsigned scl, unsigned baud, int sda_mode, int scl_mode);
  // Ends the bus whose SDA is `sda`, returning what it was (open false and
  // the code in `result` when there is none).
  Bus release(unsigned sda, int& result);
  int find(unsigned sda, Bus& bus) const;
  void release_all();

 private:
  bool in_use(unsigned line) const;

  mutable std::mutex mutex_;
  std::array<Bus, kLines> buses_{};  // indexed by SDA
};

}  // namespace pigd::sim
