// A GPIO chip of the kernel's character device (/dev/gpiochipN), found by
// path, device name or label; on a board the header's chip is found by its
// pin controller's label, the line offset being the Broadcom number.
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <memory>
#include <string>
#include <vector>

namespace pigd::cdev {

struct ChipSummary {
  std::string path;   // /dev/gpiochip0
  std::string name;   // gpiochip0
  std::string label;  // pinctrl-bcm2711, gpio-sim.0-node0
  unsigned lines = 0;
};

struct LineInfo {
  std::string name;      // GPIO17, or empty
  std::string consumer;  // who holds it, when used
  bool used = false;
  bool output = false;
};

class GpioChip {
 public:
  // The header's pin controllers, newest first: Pi 5, Pi 4, the older boards.
  static const std::vector<std::string>& board_labels();

  // Opens WHICH: a path (/dev/gpiochip4), a device name (gpiochip4) or a
  // label (pinctrl-rp1); empty: the first chip whose label is a board's.
  // ENOENT when there is no such chip; its message names what was looked for
  // and the chips there are.
  static Status open(const std::string& which, std::unique_ptr<GpioChip>& chip);
  // Every /dev/gpiochip* that answers, in order of its number.
  static std::vector<ChipSummary> list();

  ~GpioChip();
  GpioChip(const GpioChip&) = delete;
  GpioChip& operator=(const GpioChip&) = delete;

  const std::string& path() const { return summary_.path; }
  const std::string& name() const { return summary_.name; }
  const std::string& label() const { return summary_.label; }
  unsigned line_count() const { return summary_.lines; }
  int fd() const { return fd_; }

  // The line's state as the kernel tells it now (ENODEV once the chip is gone).
  Status line_info(unsigned offset, LineInfo& info) const;
  // The offset of the line named NAME (ENOENT when none is).
  Status find_line(const std::string& name, unsigned& offset) const;

 private:
  GpioChip(int fd, ChipSummary summary) : fd_(fd), summary_(std::move(summary)) {}
  static Status open_path(const std::string& path, std::unique_ptr<GpioChip>& chip);
  int fd_;
  ChipSummary summary_;
};

}  // namespace pigd::cdev
