// One requested line of a chip (the kernel's uAPI v2: GPIO_V2_GET_LINE_IOCTL),
// kept while the line is in use and reconfigured in place
// (GPIO_V2_LINE_SET_CONFIG_IOCTL) when its mode, pull or edge detection
// changes, so the line is never given up between modes.
#pragma once

#include <pigcdev/cdev_gpio_chip.hpp>
#include <pigcdev/cdev_status.hpp>

#include <memory>
#include <string>

namespace pigd::cdev {

enum class LineBias { as_is, disabled, pull_up, pull_down };

struct LineSettings {
  bool output = false;
  // Neither input nor output: the line keeps the direction and level it has
  // (no bias, no edges then).
  bool as_is = false;
  bool level = false;   // an output's level as it is configured
  LineBias bias = LineBias::as_is;
  bool edges = false;   // both edges detected, timestamps on CLOCK_MONOTONIC (inputs only)
};

class LineRequest {
 public:
  // Events buffered by the kernel for one line before the oldest are
  // dropped (the most it keeps).
  static constexpr unsigned kEventBuffer = 1024;

  // Requests the line at OFFSET of CHIP as CONSUMER. A line another program
  // holds: EBUSY, with the holder in the message; an offset past the chip's
  // lines: EINVAL; edges on an output: EINVAL.
  static Status request(const GpioChip& chip, unsigned offset, const LineSettings& settings,
                        const std::string& consumer, std::unique_ptr<LineRequest>& line);

  ~LineRequest();  // gives the line back
  LineRequest(const LineRequest&) = delete;
  LineRequest& operator=(const LineRequest&) = delete;

  // The new settings on the same request; on failure the old ones stay.
  Status reconfigure(const LineSettings& settings);
  // The level the line reads now (an output reads its own level).
  Status get(bool& level) const;
  // An output's level (EPERM on an input).
  Status set(bool level);

  unsigned offset() const { return offset_; }
  const LineSettings& settings() const { return settings_; }
  // The request's file: readable when edge events wait (see EdgePoller).
  int fd() const { return fd_; }

 private:
  LineRequest(int fd, unsigned offset, const LineSettings& settings)
      : fd_(fd), offset_(offset), settings_(settings) {}
  int fd_;
  unsigned offset_;
  LineSettings settings_;
};

}  // namespace pigd::cdev
