/*
 * Runs PWM channels of one chip, keeping each open between calls so that a later run only sets new
 * timing.
 */
#include "cdev_pwm_outputs.hpp"

namespace pigd::cdev {

int CdevPwmOutputs::run(unsigned channel, uint64_t period_ns, uint64_t duty_ns) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) {
    std::unique_ptr<cdev::PwmChannel> opened;
    const cdev::Status status = cdev::PwmChannel::open(chip_, channel, opened);
    if (!status) return -status.error();
    found = channels_.emplace(channel, std::move(opened)).first;
  }
  // Period and duty are set before the channel is enabled, and a failure here leaves it open for
  // the next run.
  cdev::Status status = found->second->configure(period_ns, duty_ns);
  if (status) status = found->second->enable(true);
  return status ? 0 : -status.error();
}

}  // namespace pigd::cdev
