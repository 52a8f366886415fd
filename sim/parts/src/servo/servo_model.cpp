/*
 * Reads a servo's angle from the width of the pulses on its line. The EdgeMeter measures the wave,
 * status() turns its high time into degrees through angle_of(), and perform() prints that text. No
 * angle is stored: each status is worked out afresh from the latest edges.
 */
#include "pigsim/servo_model.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "../outputs/edge_meter.hpp"
#include "pigsim/part_args.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

namespace {

std::string degrees(unsigned width_us) {
  return std::to_string(long(std::lround(ServoModel::angle_of(width_us)))) + " degrees";
}

}  // namespace

ServoModel::ServoModel(Board& board, unsigned line) : line_(line), meter_(std::make_unique<EdgeMeter>(board, line)) {}

ServoModel::~ServoModel() = default;

double ServoModel::angle_of(unsigned width_us) {
  // Clamping comes first because the subtraction is unsigned and would wrap for a width under
  // kMinPulseUs. With limits of 500 and 2500 us, 1500 gives 1000 * 180 / 2000 = 90.
  const unsigned clamped = std::clamp(width_us, kMinPulseUs, kMaxPulseUs);
  return double(clamped - kMinPulseUs) * 180.0 / double(kMaxPulseUs - kMinPulseUs);
}

std::string ServoModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "show") {
    if (!args.empty()) return "show takes no arguments";
    std::cout << "servo on line " << line_ << ": " << status() << std::endl;
    return {};
  }
  return "a servo knows show, not '" + verb + "'";
}

std::string ServoModel::status() const {
  const EdgeMeter::Wave wave = meter_->wave();
  if (wave.repeating && wave.high_us > 0)
    return "angle " + degrees(wave.high_us) + ", pulse " + std::to_string(wave.high_us) + " us";
  // The meter fills last_high_us only while the latest edge is a fall, so this names the pulse
  // that a now low line ended with.
  if (wave.last_high_us > 0) return "no pulses, last at " + degrees(wave.last_high_us);
  return "no pulses";
}

std::unique_ptr<Device> make_servo(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 1) {
    error = "servo takes LINE";
    return nullptr;
  }
  unsigned line = 0;
  if (!part_args::parse_line(args[0], line, "servo LINE", error)) return nullptr;
  return std::make_unique<ServoModel>(board, line);
}

void register_servo_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "servo";
  kind.arguments = "LINE";
  kind.summary = "a hobby servo whose status shows the angle its pulses ask for (500-2500 us: 0-180 degrees)";
  kind.verbs = {{"show", "prints the status"}};
  kind.make = make_servo;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
