// An ultrasonic range finder of the trigger-and-echo kind.
//
// Board line:   sonar NAME TRIG ECHO [distance=CM]
//   TRIG, ECHO  GPIO lines 0-53 (different): the sensor's trigger input and
//               echo output. The obstacle starts at CM centimetres (default
//               100); "distance=none" starts with nothing in range.
// Script verbs: distance CM      move the obstacle (0 to 400 cm; farther is
//                                nothing in range)
//               nothing          nothing in range: each echo lasts 38 ms
//               stuck high|low   the echo line stays high (or low) whatever
//                                the trigger does
//               stuck off        the sensor works again
//
// Timing: a high pulse of at least 10 µs on TRIG (measured from the board's
// ticks) raises ECHO 500 µs after its falling edge, for the sound's round trip
// to the obstacle at 340.29 m/s (about 58.8 µs per cm), so a program that
// times the echo with that speed reads the true distance. Shorter pulses, and
// triggers while an echo is under way, are ignored. Between echoes the sensor
// drives ECHO low.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class SonarModel : public Device {
 public:
  enum class Stuck { off, high, low };

  static constexpr uint32_t kMinTriggerUs = 10;
  static constexpr uint32_t kEchoDelayUs = 500;
  static constexpr uint32_t kNoEchoUs = 38000;
  static constexpr double kRangeCm = 400.0;
  static constexpr double kSpeedOfSoundMps = 340.29;

  SonarModel(Board& board, unsigned trig, unsigned echo, double distance_cm = 100.0);
  ~SonarModel() override;
  SonarModel(const SonarModel&) = delete;
  SonarModel& operator=(const SonarModel&) = delete;

  std::string kind() const override { return "sonar"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  std::string status() const override;
  std::vector<unsigned> lines() const override { return {trig_line(), echo_line()}; }

  // Takes effect from the next trigger. Beyond kRangeCm means nothing in range.
  void set_distance(double cm);
  void set_nothing();
  double distance() const;  // negative while nothing is in range
  void set_stuck(Stuck stuck);
  Stuck stuck() const;

  // Triggers answered with an echo, and trigger pulses too short to count.
  unsigned echoes() const;
  unsigned short_triggers() const;

  unsigned trig_line() const { return trig_; }
  unsigned echo_line() const { return echo_; }

  // The echo's length for an obstacle at cm (the no-echo time when out of range).
  static uint32_t echo_length_us(double cm);

 private:
  struct State;
  unsigned trig_;
  unsigned echo_;
  std::shared_ptr<State> state_;
  int listener_ = -1;
  int reset_listener_ = -1;
};

// Board line: sonar NAME TRIG ECHO [distance=CM]
std::unique_ptr<Device> make_sonar(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
