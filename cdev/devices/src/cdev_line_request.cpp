#include <pigcdev/cdev_line_request.hpp>

#include "unique_fd.hpp"

#include <linux/gpio.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace pigd::cdev {

namespace {

Status config_for(const LineSettings& settings, gpio_v2_line_config& config) {
  if (settings.edges && settings.output) return Status(EINVAL, "edge detection needs an input");
  std::memset(&config, 0, sizeof config);
  if (settings.as_is) {
    // The kernel takes no direction flag as "as it is", and refuses a bias or
    // edges without one.
    if (settings.output || settings.edges || settings.bias != LineBias::as_is)
      return Status(EINVAL, "a line left as it is takes no direction, bias or edges");
    return {};
  }
  uint64_t flags = settings.output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  switch (settings.bias) {
    case LineBias::as_is: break;
    case LineBias::disabled: flags |= GPIO_V2_LINE_FLAG_BIAS_DISABLED; break;
    case LineBias::pull_up: flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP; break;
    case LineBias::pull_down: flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN; break;
  }
  // Edge timestamps stay on CLOCK_MONOTONIC, the tick's clock.
  if (settings.edges) flags |= GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
  config.flags = flags;
  if (settings.output) {
    config.num_attrs = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = settings.level ? 1 : 0;
    config.attrs[0].mask = 1;
  }
  return {};
}

std::string line_text(const GpioChip& chip, unsigned offset) {
  return "line " + std::to_string(offset) + " of " + chip.name();
}

}  // namespace

Status LineRequest::request(const GpioChip& chip, unsigned offset, const LineSettings& settings,
                            const std::string& consumer, std::unique_ptr<LineRequest>& line) {
  if (offset >= chip.line_count()) {
    return Status(EINVAL, line_text(chip, offset) + ": the chip has " + std::to_string(chip.line_count()) + " lines");
  }
  gpio_v2_line_request request{};
  Status status = config_for(settings, request.config);
  if (!status) return Status(status.error(), line_text(chip, offset) + ": " + status.message());
  request.offsets[0] = offset;
  request.num_lines = 1;
  request.event_buffer_size = kEventBuffer;
  std::strncpy(request.consumer, consumer.c_str(), sizeof request.consumer - 1);
  if (ioctl(chip.fd(), GPIO_V2_GET_LINE_IOCTL, &request) < 0) {
    const int error = errno;
    if (error == EBUSY) {
      LineInfo info;
      std::string holder;
      if (chip.line_info(offset, info) && !info.consumer.empty()) holder = " by \"" + info.consumer + "\"";
      return Status(EBUSY, line_text(chip, offset) + " is busy: in use" + holder);
    }
    return Status::from_errno(error, "cannot request " + line_text(chip, offset));
  }
  // Reads of events must never block the reader's thread.
  fcntl(request.fd, F_SETFL, fcntl(request.fd, F_GETFL) | O_NONBLOCK);
  fcntl(request.fd, F_SETFD, FD_CLOEXEC);
  line.reset(new LineRequest(request.fd, offset, settings));
  return {};
}

LineRequest::~LineRequest() { ::close(fd_); }

Status LineRequest::reconfigure(const LineSettings& settings) {
  gpio_v2_line_config config{};
  Status status = config_for(settings, config);
  if (!status) return status;
  if (ioctl(fd_, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0) {
    return Status::from_errno(errno, "cannot reconfigure line " + std::to_string(offset_));
  }
  settings_ = settings;
  return {};
}

Status LineRequest::get(bool& level) const {
  gpio_v2_line_values values{};
  values.mask = 1;
  if (ioctl(fd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) {
    return Status::from_errno(errno, "cannot read line " + std::to_string(offset_));
  }
  level = (values.bits & 1) != 0;
  return {};
}

Status LineRequest::set(bool level) {
  if (!settings_.output) return Status(EPERM, "line " + std::to_string(offset_) + " is an input");
  gpio_v2_line_values values{};
  values.mask = 1;
  values.bits = level ? 1 : 0;
  if (ioctl(fd_, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) {
    return Status::from_errno(errno, "cannot set line " + std::to_string(offset_));
  }
  settings_.level = level;
  return {};
}

}  // namespace pigd::cdev
