#include <pigcdev/cdev_pwm_channel.hpp>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <chrono>

namespace pigd::cdev {

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

Status write_text(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  if (!file) return Status::from_errno(errno ? errno : ENOENT, "cannot open " + path);
  file << text;
  file.flush();
  if (!file) return Status::from_errno(errno ? errno : EIO, "cannot write " + text + " to " + path);
  return {};
}

}  // namespace

Status PwmChannel::channels(unsigned chip, unsigned& count, const std::string& class_root) {
  const std::string path = class_root + "/pwmchip" + std::to_string(chip) + "/npwm";
  std::ifstream file(path);
  if (!file || !(file >> count)) return Status(ENOENT, "no hardware PWM chip " + std::to_string(chip) + " (" + path + ")");
  return {};
}

Status PwmChannel::open(unsigned chip, unsigned channel, std::unique_ptr<PwmChannel>& pwm, const std::string& class_root) {
  unsigned count = 0;
  Status status = channels(chip, count, class_root);
  if (!status) return status;
  if (channel >= count) {
    return Status(ENOENT, "pwmchip" + std::to_string(chip) + " has " + std::to_string(count) + " channels, not " +
                              std::to_string(channel + 1));
  }
  const std::string chip_dir = class_root + "/pwmchip" + std::to_string(chip);
  std::unique_ptr<PwmChannel> opened(new PwmChannel(chip_dir, channel));
  if (!exists(opened->attribute(""))) {
    status = write_text(chip_dir + "/export", std::to_string(channel));
    if (!status) return status;
    // The channel's folder may take a moment to appear.
    for (int i = 0; i < 100 && !exists(opened->attribute("period")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!exists(opened->attribute("period"))) {
    return Status(ENOENT, "pwmchip" + std::to_string(chip) + " did not export channel " + std::to_string(channel));
  }
  // What the channel was left with: the first configure's order depends on it.
  std::ifstream(opened->attribute("period")) >> opened->period_ns_;
  std::ifstream(opened->attribute("duty_cycle")) >> opened->duty_ns_;
  pwm = std::move(opened);
  return {};
}

PwmChannel::~PwmChannel() {
  write_text(attribute("enable"), "0");
  write_text(chip_dir_ + "/unexport", std::to_string(channel_));
}

std::string PwmChannel::attribute(const char* name) const {
  return chip_dir_ + "/pwm" + std::to_string(channel_) + (*name ? "/" : "") + name;
}

Status PwmChannel::configure(uint64_t period_ns, uint64_t duty_ns) {
  if (duty_ns > period_ns) return Status(EINVAL, "a duty of " + std::to_string(duty_ns) + " ns is longer than the period");
  // The kernel refuses a duty longer than the period at every step: shorten
  // the duty first when the period shrinks, lengthen it last when it grows.
  Status status;
  if (duty_ns < duty_ns_) {
    status = write_text(attribute("duty_cycle"), std::to_string(duty_ns));
    if (status) status = write_text(attribute("period"), std::to_string(period_ns));
  } else {
    status = write_text(attribute("period"), std::to_string(period_ns));
    if (status) status = write_text(attribute("duty_cycle"), std::to_string(duty_ns));
  }
  if (!status) return status;
  period_ns_ = period_ns;
  duty_ns_ = duty_ns;
  return {};
}

Status PwmChannel::enable(bool on) { return write_text(attribute("enable"), on ? "1" : "0"); }

}  // namespace pigd::cdev
