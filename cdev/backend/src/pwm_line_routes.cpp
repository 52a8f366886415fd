/*
 * Works out which hardware PWM channel can drive a line, either from a setting such as "18=0:2" or
 * from what the kernel shows. The second way joins two directories: the pwmchip entries give each
 * chip's device name, and the pin controllers' pinmux-pins files give the device a pin is muxed
 * to. Where the two names agree, the line gets that chip's number and the channel pwm_channel_of
 * has for it. Entries that can't be read or parsed are passed over, so the result may be empty.
 */
#include "pigcdev/pwm_line_routes.hpp"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace pigd::cdev {

namespace {

// The digits test keeps out signs and blanks, which strtoul would take, and five digits can't
// overflow. `value` is written on success alone.
bool number(const std::string& text, unsigned most, unsigned& value) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
  if (parsed > most) return false;
  value = unsigned(parsed);
  return true;
}

// A directory that can't be opened gives an empty list, the same as one with no entries.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// pwmchipN's device name (its `device` link's last part) to N.
std::map<std::string, unsigned> pwm_chips_by_device(const std::string& pwm_class_root) {
  std::map<std::string, unsigned> chips;
  for (const std::string& name : entries(pwm_class_root)) {
    unsigned chip = 0;
    if (name.rfind("pwmchip", 0) != 0 || !number(name.substr(7), 9999, chip)) continue;
    char target[PATH_MAX];
    // readlink adds no terminator, so the string is built from the length it returns.
    const ssize_t n = readlink((pwm_class_root + "/" + name + "/device").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, size_t(n));
    // A link ending in "/fe20c000.pwm" gives the key "fe20c000.pwm"; with no slash, npos + 1 wraps
    // to 0 and the whole link is the key.
    chips[link.substr(link.rfind('/') + 1)] = chip;
  }
  return chips;
}

}  // namespace

int pwm_channel_of(unsigned gpio, bool rp1) {
  switch (gpio) {
    case 12: return 0;
    case 13: return 1;
    case 18: return rp1 ? 2 : 0;
    case 19: return rp1 ? 3 : 1;
    default: return -1;
  }
}

bool parse_pwm_route(const std::string& text, unsigned& gpio, PwmRoute& route, std::string& error) {
  const size_t equals = text.find('=');
  const size_t colon = text.find(':', equals == std::string::npos ? 0 : equals);
  // The two npos tests must come first, as the cuts below rely on both positions. In "18=0:2" they
  // are 2 and 4, giving "18", "0" and "2". On failure `gpio` and `route` may already be partly
  // filled.
  if (equals == std::string::npos || colon == std::string::npos ||
      !number(text.substr(0, equals), 53, gpio) ||
      !number(text.substr(equals + 1, colon - equals - 1), 9999, route.chip) ||
      !number(text.substr(colon + 1), 999, route.channel)) {
    error = "'" + text + "' is not LINE=CHIP:CHANNEL (a line 0-53 on pwmchipCHIP's channel, e.g. 18=0:2)";
    return false;
  }
  return true;
}

// Each pin controller's pinmux-pins has a line a pin:
//   pin 18 (gpio18): fe20c000.pwm (GPIO UNCLAIMED) function alt5 group gpio18
// whose first word after the colon is the device the pin is muxed to.
PwmLineRoutes read_pwm_routes(const std::string& pinctrl_root, const std::string& pwm_class_root, bool rp1) {
  PwmLineRoutes routes;
  const auto chips = pwm_chips_by_device(pwm_class_root);
  if (chips.empty()) return routes;
  for (const std::string& controller : entries(pinctrl_root)) {
    std::ifstream pins(pinctrl_root + "/" + controller + "/pinmux-pins");
    std::string text;
    while (std::getline(pins, text)) {
      if (text.rfind("pin ", 0) != 0) continue;
      unsigned pin = 0;
      // For "pin 18 (gpio18)" the next blank is at 6, so two characters are taken from 4: "18".
      if (!number(text.substr(4, text.find(' ', 4) - 4), 9999, pin)) continue;
      const int channel = pwm_channel_of(pin, rp1);
      const size_t owner_at = text.find("): ");
      if (channel < 0 || owner_at == std::string::npos) continue;
      const std::string owner = text.substr(owner_at + 3, text.find(' ', owner_at + 3) - owner_at - 3);
      const auto chip = chips.find(owner);
      // An owner that is no PWM chip isn't in the map, so its pin gets no route.
      if (chip != chips.end()) routes[pin] = PwmRoute{chip->second, unsigned(channel)};
    }
  }
  return routes;
}

}  // namespace pigd::cdev
