/*
 * Turns a line number into its chip and channel through the routes and passes the call to that
 * chip's outputs, created when a line on it first runs.
 */
#include "cdev_pwm_lines.hpp"

#include <cerrno>

namespace pigd::cdev {

int CdevPwmLines::run(unsigned gpio, uint64_t period_ns, uint64_t duty_ns) {
  const auto route = routes_.find(gpio);
  if (route == routes_.end()) return -ENOENT;
  // Lines routed to the same chip share one entry: with 12=0:0 and 18=0:2, both use chip 0's
  // outputs.
  auto& chip = chips_[route->second.chip];
  if (!chip) chip = std::make_unique<CdevPwmOutputs>(route->second.chip);
  return chip->run(route->second.channel, period_ns, duty_ns);
}

void CdevPwmLines::stop(unsigned gpio) {
  const auto route = routes_.find(gpio);
  if (route == routes_.end()) return;
  const auto chip = chips_.find(route->second.chip);
  if (chip != chips_.end()) chip->second->stop(route->second.channel);
}

std::string CdevPwmLines::where(unsigned gpio) const {
  const auto route = routes_.find(gpio);
  if (route == routes_.end()) return "no PWM channel";
  return "/sys/class/pwm/pwmchip" + std::to_string(route->second.chip) + "/pwm" + std::to_string(route->second.channel);
}

}  // namespace pigd::cdev
