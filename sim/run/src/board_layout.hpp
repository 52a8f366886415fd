// What the lines of a board description have taken so far: settings given
// once, lines and I2C addresses with one part each, the I2C buses declared.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pigsim/device.hpp"

namespace pigd::sim {

class BoardLayout {
 public:
  // True (with a message) when `words` repeats a setting given once only.
  bool set_twice(const std::vector<std::string>& words, unsigned line, std::string& message);
  // An i2c-buses line's buses, in place of the default (bus 1).
  void declare_buses(const std::vector<std::string>& words);
  // Takes the device's lines and I2C addresses for `what` ("button B") of
  // `line`; false with a message naming the part that has one already.
  bool place(const Device& device, const std::string& what, unsigned line, std::string& message);
  // Whether the device's I2C buses are all declared.
  bool on_declared_buses(const Device& device, std::string& message) const;

 private:
  struct Owner {
    std::string what;
    unsigned line;
  };
  std::map<std::string, unsigned> settings_;
  std::map<unsigned, Owner> line_owners_;
  std::map<std::pair<unsigned, unsigned>, Owner> address_owners_;
  std::set<unsigned> buses_{1};  // the board's default
};

}  // namespace pigd::sim
