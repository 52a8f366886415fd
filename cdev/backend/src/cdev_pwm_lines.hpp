// The PwmLines port over the kernel's PWM class: each routed line's channel
// on its chip.
#pragma once

#include <map>
#include <memory>

#include "cdev_pwm_outputs.hpp"
#include "pigcdev/pwm_line_routes.hpp"
#include "pigcdev/pwm_lines.hpp"

namespace pigd::cdev {

class CdevPwmLines : public PwmLines {
 public:
  explicit CdevPwmLines(PwmLineRoutes routes) : routes_(std::move(routes)) {}
  bool serves(unsigned gpio) const override { return routes_.count(gpio) != 0; }
  int run(unsigned gpio, uint64_t period_ns, uint64_t duty_ns) override;
  void stop(unsigned gpio) override;
  std::string where(unsigned gpio) const override;

 private:
  PwmLineRoutes routes_;
  std::map<unsigned, std::unique_ptr<CdevPwmOutputs>> chips_;
};

}  // namespace pigd::cdev
