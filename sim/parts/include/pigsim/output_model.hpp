// Plain outputs of the program: an LED, a beeper or a buzzer on one line.
// The model drives nothing; it reads the line's waveform from the board's
// record of level changes, and follows the edges at its line: an LED driven
// by PWM shows its brightness (the duty of the last period), a beeper or
// buzzer fed a square wave its tone's frequency.
//
// Board lines:  led NAME LINE
//               beeper NAME LINE
//               buzzer NAME LINE
//   LINE        a GPIO line 0-53 that the program drives as an output.
// Script verbs: show (prints the status).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

class EdgeMeter;

// One stretch of a line at one level, closed by the next change.
struct Pulse {
  uint32_t start_tick;
  uint32_t length_us;  // unsigned tick difference, so a wrap does no harm
  unsigned level;
};

// The completed pulses at `level` in a line's level changes (in time order):
// each change to `level` that a later change ends.
std::vector<Pulse> pulses(const std::vector<LevelChange>& changes, unsigned level = 1);

class OutputModel : public Device {
 public:
  // kind: "led", "beeper" or "buzzer".
  OutputModel(Board& board, std::string kind, unsigned line);
  ~OutputModel() override;

  std::string kind() const override { return kind_; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // "on" or "off", with the number of high pulses so far; while a waveform
  // repeats at the line, an LED says "brightness 25%, 800 Hz" and a beeper or
  // buzzer "tone 440 Hz" instead.
  std::string status() const override;
  std::vector<unsigned> lines() const override { return {line()}; }

  unsigned line() const { return line_; }
  // The line's level changes since the board's record was last cleared.
  std::vector<LevelChange> edges() const;
  std::vector<Pulse> high_pulses() const;

 private:
  Board& board_;
  std::string kind_;
  unsigned line_;
  std::unique_ptr<EdgeMeter> meter_;
};

// Board lines: led|beeper|buzzer NAME LINE
std::unique_ptr<Device> make_led(Board& board, const std::vector<std::string>& args, std::string& error);
std::unique_ptr<Device> make_beeper(Board& board, const std::vector<std::string>& args, std::string& error);
std::unique_ptr<Device> make_buzzer(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
