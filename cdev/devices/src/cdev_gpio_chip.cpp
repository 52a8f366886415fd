#include <pigcdev/cdev_gpio_chip.hpp>

#include "unique_fd.hpp"

#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <algorithm>

namespace pigd::cdev {

namespace {

std::string bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The numbers of /dev/gpiochipN, in order.
std::vector<unsigned> chip_numbers() {
  std::vector<unsigned> numbers;
  if (DIR* dev = opendir("/dev")) {
    while (dirent* entry = readdir(dev)) {
      unsigned n = 0;
      char rest = 0;
      if (std::sscanf(entry->d_name, "gpiochip%u%c", &n, &rest) == 1) numbers.push_back(n);
    }
    closedir(dev);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string summary_text(const std::vector<ChipSummary>& chips) {
  if (chips.empty()) return "there is no GPIO chip";
  std::string text = "the chips are";
  for (const auto& chip : chips) text += " " + chip.name + " [" + chip.label + "]";
  return text;
}

}  // namespace

const std::vector<std::string>& GpioChip::board_labels() {
  static const std::vector<std::string> labels = {"pinctrl-rp1", "pinctrl-bcm2711", "pinctrl-bcm2835"};
  return labels;
}

Status GpioChip::open_path(const std::string& path, std::unique_ptr<GpioChip>& chip) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, "cannot open " + path);
  gpiochip_info info{};
  if (ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
    return Status::from_errno(errno, path + " is not a GPIO chip");
  }
  ChipSummary summary{path, bounded(info.name, sizeof info.name), bounded(info.label, sizeof info.label), info.lines};
  chip.reset(new GpioChip(fd.release(), std::move(summary)));
  return {};
}

std::vector<ChipSummary> GpioChip::list() {
  std::vector<ChipSummary> chips;
  for (unsigned n : chip_numbers()) {
    std::unique_ptr<GpioChip> chip;
    if (open_path("/dev/gpiochip" + std::to_string(n), chip)) chips.push_back(chip->summary_);
  }
  return chips;
}

Status GpioChip::open(const std::string& which, std::unique_ptr<GpioChip>& chip) {
  if (which.find('/') != std::string::npos) return open_path(which, chip);
  if (which.rfind("gpiochip", 0) == 0) {
    struct stat st{};
    if (stat(("/dev/" + which).c_str(), &st) == 0) return open_path("/dev/" + which, chip);
  }
  const auto chips = list();
  const std::vector<std::string> wanted = which.empty() ? board_labels() : std::vector<std::string>{which};
  for (const auto& label : wanted) {
    for (const auto& summary : chips) {
      if (summary.label == label) return open_path(summary.path, chip);
    }
  }
  const std::string sought = which.empty() ? "no chip labelled pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835"
                                           : "no GPIO chip " + which;
  return Status(ENOENT, sought + " (" + summary_text(chips) + ")");
}

GpioChip::~GpioChip() { ::close(fd_); }

Status GpioChip::line_info(unsigned offset, LineInfo& info) const {
  gpio_v2_line_info raw{};
  raw.offset = offset;
  if (ioctl(fd_, GPIO_V2_GET_LINEINFO_IOCTL, &raw) < 0) {
    return Status::from_errno(errno, "line " + std::to_string(offset) + " of " + summary_.name);
  }
  info.name = bounded(raw.name, sizeof raw.name);
  info.consumer = bounded(raw.consumer, sizeof raw.consumer);
  info.used = (raw.flags & GPIO_V2_LINE_FLAG_USED) != 0;
  info.output = (raw.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
  return {};
}

Status GpioChip::find_line(const std::string& name, unsigned& offset) const {
  for (unsigned n = 0; n < summary_.lines; ++n) {
    LineInfo info;
    Status status = line_info(n, info);
    if (!status) return status;
    if (info.name == name) {
      offset = n;
      return {};
    }
  }
  return Status(ENOENT, "no line named " + name + " on " + summary_.name);
}

}  // namespace pigd::cdev
