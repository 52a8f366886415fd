// Devices at the pins: the models a board description places and a script drives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class Device {
 public:
  virtual ~Device() = default;
  // The kind as named in board descriptions ("button", "dial", "lcd", ...).
  virtual std::string kind() const = 0;
  // Carries out one script action, e.g. verb "turn" with {"2"}.
  // Returns "" on success, otherwise a message saying what is wrong.
  virtual std::string perform(const std::string& verb, const std::vector<std::string>& args) = 0;
  // Checks a script's action against this device before the script runs,
  // where its kind's verbs (part_registry.hpp) cannot tell, as for values
  // that depend on the device's own settings. "" or what is wrong.
  virtual std::string check(const std::string& /*verb*/, const std::vector<std::string>& /*args*/) const {
    return {};
  }
  // A short human-readable state ("count 3", "obstacle 80 cm"); may be empty.
  virtual std::string status() const { return {}; }
  // Why a file the part keeps does not hold what it should ("cannot save to
  // ..."), or "": a run that ends so has failed.
  virtual std::string lost_output() const { return {}; }
  // The lines the part is wired to. A board description puts one part on a
  // line: two would drive it against each other (a button and an LED).
  virtual std::vector<unsigned> lines() const { return {}; }
  // Where the part answers on an I2C bus; one part an address.
  struct I2cPlace {
    unsigned bus;
    unsigned address;
  };
  virtual std::vector<I2cPlace> i2c_places() const { return {}; }
};

// Builds a device of `kind` (see part_registry.hpp) from the arguments of its
// board-description line. On bad arguments returns null and sets `error`.
std::unique_ptr<Device> make_device(Board& board, const std::string& kind,
                                    const std::vector<std::string>& args, std::string& error);
// The kinds make_device knows, in registration order.
std::vector<std::string> device_kinds();

}  // namespace pigd::sim
