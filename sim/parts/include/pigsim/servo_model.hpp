// A hobby servo on one line: it turns to the angle its control pulses ask
// for, 0 degrees at 500 us through 90 at 1500 us to 180 at 2500 us (the
// daemon's servo limits; shorter or longer pulses hold the ends). The model
// drives nothing; it follows the edges at its line.
//
// Board line:   servo NAME LINE
//   LINE        a GPIO line 0-53 that the program sends servo pulses on.
// Script verbs: show (prints the status).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class EdgeMeter;

class ServoModel : public Device {
 public:
  static constexpr unsigned kMinPulseUs = 500;
  static constexpr unsigned kMaxPulseUs = 2500;

  ServoModel(Board& board, unsigned line);
  ~ServoModel() override;

  std::string kind() const override { return "servo"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // "angle 90 degrees, pulse 1500 us" while pulses come, else "no pulses"
  // (with the angle it was last sent, if any: "no pulses, last at 45 degrees").
  std::string status() const override;
  std::vector<unsigned> lines() const override { return {line_}; }

  // The angle a pulse of `width_us` asks for, in degrees.
  static double angle_of(unsigned width_us);

 private:
  unsigned line_;
  std::unique_ptr<EdgeMeter> meter_;
};

std::unique_ptr<Device> make_servo(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
