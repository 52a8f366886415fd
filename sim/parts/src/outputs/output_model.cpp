/*
 * Shows the state of a one-line output from two sources: the board's recorded level changes give
 * the pulse count, and an EdgeMeter tells whether a wave is repeating now. perform() prints what
 * status() builds, and status() prefers the meter's wave, falling back to the line's present
 * level. The three factories differ only in the kind string, which also decides whether a wave
 * reads as brightness or as a tone.
 */
#include "pigsim/output_model.hpp"

#include <iostream>
#include <utility>

#include "edge_meter.hpp"
#include "pigsim/part_args.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

// Pairs each change to `level` with the change after it; the last change yields no pulse because
// its end is not known yet. Levels 1, 0, 1 at ticks 10, 30, 45 give one high pulse, 20 long.
std::vector<Pulse> pulses(const std::vector<LevelChange>& changes, unsigned level) {
  std::vector<Pulse> found;
  // Written as i + 1 < size() because size() - 1 would wrap on an empty record.
  for (size_t i = 0; i + 1 < changes.size(); ++i) {
    if (changes[i].level != level) continue;
    found.push_back({changes[i].tick, uint32_t(changes[i + 1].tick - changes[i].tick), level});
  }
  return found;
}

OutputModel::OutputModel(Board& board, std::string kind, unsigned line)
    : board_(board), kind_(std::move(kind)), line_(line), meter_(std::make_unique<EdgeMeter>(board, line)) {}

OutputModel::~OutputModel() = default;

std::string OutputModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "show") {
    if (!args.empty()) return "show takes no arguments";
    std::cout << kind_ << " on line " << line_ << ": " << status() << std::endl;
    return {};
  }
  return "a " + kind_ + " knows show, not '" + verb + "'";
}

std::string OutputModel::status() const {
  const size_t pulse_count = pulses(edges(), 1).size();
  const std::string count = std::to_string(pulse_count) + (pulse_count == 1 ? " pulse" : " pulses");
  const EdgeMeter::Wave wave = meter_->wave();
  if (wave.repeating) {
    // Adding half the period rounds to the nearest hertz: 3000 us gives 1001500 / 3000 = 333. The
    // meter never reports a repeating wave with a period of 0, so the division is defined.
    const std::string hertz = std::to_string((1000000 + wave.period_us / 2) / wave.period_us) + " Hz";
    if (kind_ != "led") return "tone " + hertz + ", " + count;
    // Rounded to the nearest percent: 335 us high in 1000 gives (67000 + 1000) / 2000 = 34.
    const uint64_t percent = (uint64_t(wave.high_us) * 200 + wave.period_us) / (2 * uint64_t(wave.period_us));
    return "brightness " + std::to_string(percent) + "%, " + hertz + ", " + count;
  }
  return std::string(board_.lines().read(line_) == 1 ? "on" : "off") + ", " + count;
}

std::vector<LevelChange> OutputModel::edges() const { return board_.record().level_changes(line_); }

std::vector<Pulse> OutputModel::high_pulses() const { return pulses(edges(), 1); }

namespace {

std::unique_ptr<Device> make_output(const char* kind, Board& board, const std::vector<std::string>& args,
                                    std::string& error) {
  if (args.size() != 1) {
    error = std::string(kind) + " takes LINE";
    return nullptr;
  }
  unsigned line = 0;
  if (!part_args::parse_line(args[0], line, std::string(kind) + " LINE", error)) return nullptr;
  return std::make_unique<OutputModel>(board, kind, line);
}

}  // namespace

std::unique_ptr<Device> make_led(Board& board, const std::vector<std::string>& args, std::string& error) {
  return make_output("led", board, args, error);
}

std::unique_ptr<Device> make_beeper(Board& board, const std::vector<std::string>& args, std::string& error) {
  return make_output("beeper", board, args, error);
}

std::unique_ptr<Device> make_buzzer(Board& board, const std::vector<std::string>& args, std::string& error) {
  return make_output("buzzer", board, args, error);
}

void register_output_parts(PartRegistry& registry) {
  const struct {
    const char* kind;
    PartKind::Factory make;
  } outputs[] = {{"led", make_led}, {"beeper", make_beeper}, {"buzzer", make_buzzer}};
  for (const auto& output : outputs) {
    PartKind kind;
    kind.kind = output.kind;
    kind.arguments = "LINE";
    kind.summary = std::string("a plain output whose waveform the board records; its status shows ") +
                   (std::string(output.kind) == "led" ? "the brightness of PWM" : "the frequency of a tone");
    kind.verbs = {{"show", "prints the status"}};
    kind.make = output.make;
    registry.add(std::move(kind));
  }
}

}  // namespace pigd::sim
