// A hardware PWM channel of the kernel's PWM class
// (/sys/class/pwm/pwmchipN/pwmK): exported on open, unexported on close;
// period and duty cycle in nanoseconds. ENOENT where the board exposes no
// such chip or channel.
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace pigd::cdev {

class PwmChannel {
 public:
  static constexpr const char* kClassRoot = "/sys/class/pwm";

  static Status open(unsigned chip, unsigned channel, std::unique_ptr<PwmChannel>& pwm,
                     const std::string& class_root = kClassRoot);
  // The number of channels of pwmchipN (npwm).
  static Status channels(unsigned chip, unsigned& count, const std::string& class_root = kClassRoot);

  ~PwmChannel();  // disables and unexports the channel
  PwmChannel(const PwmChannel&) = delete;
  PwmChannel& operator=(const PwmChannel&) = delete;

  // Period and duty in one step, in the order the kernel accepts (the duty
  // never longer than the period).
  Status configure(uint64_t period_ns, uint64_t duty_ns);
  Status enable(bool on);
  uint64_t period_ns() const { return period_ns_; }
  uint64_t duty_ns() const { return duty_ns_; }

 private:
  PwmChannel(std::string chip_dir, unsigned channel)
      : chip_dir_(std::move(chip_dir)), channel_(channel) {}
  std::string attribute(const char* name) const;
  std::string chip_dir_;
  unsigned channel_;
  uint64_t period_ns_ = 0;
  uint64_t duty_ns_ = 0;
};

}  // namespace pigd::cdev
