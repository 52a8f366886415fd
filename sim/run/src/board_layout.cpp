/*
 * Finds clashes between the lines of a board description by remembering which line claimed each
 * once-only setting, GPIO line and I2C address. Claims go into maps with emplace, which leaves an
 * existing entry alone, so a failed insert yields the earlier owner for the message. Buses are
 * checked separately, against the declared set, once that set is final.
 */
#include "board_layout.hpp"

#include <cstdio>

#include "pigsim/text_format.hpp"

namespace pigd::sim {

bool BoardLayout::set_twice(const std::vector<std::string>& words, unsigned line, std::string& message) {
  // Settings not named here, such as pull or permit, are not recorded and may repeat.
  static const char* const kOnce[] = {"tick", "revision", "i2c-buses", "i2c-timing"};
  for (const char* once : kOnce) {
    if (words[0] != once) continue;
    const auto [it, fresh] = settings_.emplace(words[0], line);
    if (fresh) return false;
    message = words[0] + " is set already (line " + std::to_string(it->second) + ")";
    return true;
  }
  return false;
}

void BoardLayout::declare_buses(const std::vector<std::string>& words) {
  // The default bus goes too: after i2c-buses 0 3 only 0 and 3 count, and bus 1 is no longer
  // declared.
  buses_.clear();
  for (size_t i = 1; i < words.size(); ++i) {
    uint64_t bus = 0;
    if (parse_number(words[i], 255, bus)) buses_.insert(unsigned(bus));
  }
}

bool BoardLayout::place(const Device& device, const std::string& what, unsigned line, std::string& message) {
  for (unsigned gpio : device.lines()) {
    // Lines claimed before a clash stay claimed, as nothing is rolled back; load_board gives up at
    // the first false.
    const auto [it, fresh] = line_owners_.emplace(gpio, Owner{what, line});
    if (fresh) continue;
    message = "line " + std::to_string(gpio) + " has " + it->second.what + " on it already (line " +
              std::to_string(it->second.line) + "); one part a line";
    return false;
  }
  for (const Device::I2cPlace& place : device.i2c_places()) {
    const auto [it, fresh] = address_owners_.emplace(std::make_pair(place.bus, place.address), Owner{what, line});
    if (fresh) continue;
    char address[8];
    std::snprintf(address, sizeof address, "0x%02X", place.address);
    message = "I2C bus " + std::to_string(place.bus) + " has " + it->second.what + " at address " + address +
              " already (line " + std::to_string(it->second.line) + "); one part an address";
    return false;
  }
  return true;
}

bool BoardLayout::on_declared_buses(const Device& device, std::string& message) const {
  for (const Device::I2cPlace& place : device.i2c_places()) {
    if (buses_.count(place.bus)) continue;
    std::string list;
    for (unsigned bus : buses_) list += (list.empty() ? "" : " ") + std::to_string(bus);
    message = "I2C bus " + std::to_string(place.bus) + " is not on the board (its buses: " +
              (list.empty() ? "none" : list) + "; declare it with i2c-buses)";
    return false;
  }
  return true;
}

}  // namespace pigd::sim
