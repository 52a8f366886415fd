#include "pigsim/sonar_model.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "pigsim/part_args.hpp"

namespace pigd::sim {

namespace {

constexpr double kDefaultDistanceCm = 100.0;

// A distance in centimetres, 0 or more; beyond the range means nothing in range.
bool parse_distance(const std::string& word, double& cm, std::string& error) {
  const char* text = word.c_str();
  char* end = nullptr;
  errno = 0;
  const double number = std::strtod(text, &end);
  if (word.empty() || end != text + word.size() || errno == ERANGE || !std::isfinite(number) || number < 0.0 ||
      number > SonarModel::kRangeCm) {
    error = "distance must be a number of centimetres from 0 to 400, not '" + word + "'";
    return false;
  }
  cm = number;
  return true;
}

}  // namespace

struct SonarModel::State {
  State(Board& b, unsigned trig_line, unsigned echo_line, double cm)
      : board(b), trig(trig_line), echo(echo_line), distance_cm(cm) {}

  Board& board;
  const unsigned trig;
  const unsigned echo;

  mutable std::mutex mutex;
  // Held while an echo or restart() drives the echo line, taken before
  // `mutex`: an echo that restart() voids never drives the line after it.
  // Recursive: restart()'s drive may itself run an overdue echo action on
  // this thread (which then sees its echo voided).
  std::recursive_mutex echo_mutex;
  double distance_cm;  // beyond kRangeCm: nothing in range
  Stuck stuck = Stuck::off;
  bool trigger_high = false;
  uint32_t trigger_rise_tick = 0;
  bool measuring = false;  // from an accepted trigger until its echo falls
  uint64_t generation = 0;  // bumped to void echoes under way
  unsigned echoes = 0;
  unsigned short_triggers = 0;

  // What the sensor drives on its echo line when it is not sending an echo.
  unsigned idle_level() const { return stuck == Stuck::high ? 1 : 0; }

  void on_trigger_change(unsigned level, uint32_t tick, const std::shared_ptr<State>& self) {
    uint32_t length_us = 0;
    uint64_t this_echo = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (level) {
        trigger_high = true;
        trigger_rise_tick = tick;
        return;
      }
      if (!trigger_high) return;
      trigger_high = false;
      if (uint32_t(tick - trigger_rise_tick) < kMinTriggerUs) {
        ++short_triggers;
        return;
      }
      if (measuring || stuck != Stuck::off) return;
      measuring = true;
      ++echoes;
      length_us = echo_length_us(distance_cm);
      this_echo = generation;
    }
    // Inside a level listener schedule_in counts from the trigger's falling
    // edge, and inside the rise's action from the rise's due time: the board
    // shows each edge at its due time however late its timer thread wakes,
    // so the echo is exactly as long as the distance makes it.
    board.timer().schedule_in(kEchoDelayUs, [self, length_us, this_echo] {
      std::lock_guard<std::recursive_mutex> driving(self->echo_mutex);
      if (!self->echo_still_current(this_echo)) return;
      self->board.drivers().drive(self->echo, 1);
      self->board.timer().schedule_in(length_us, [self, this_echo] {
        std::lock_guard<std::recursive_mutex> driving(self->echo_mutex);
        {
          std::lock_guard<std::mutex> lock(self->mutex);
          if (self->generation != this_echo) return;
          self->measuring = false;
        }
        self->board.drivers().drive(self->echo, 0);
      });
    });
  }

  bool echo_still_current(uint64_t this_echo) const {
    std::lock_guard<std::mutex> lock(mutex);
    return generation == this_echo;
  }

  // Voids an echo under way and drives the idle level.
  void restart() {
    std::lock_guard<std::recursive_mutex> driving(echo_mutex);
    unsigned level;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++generation;
      measuring = false;
      trigger_high = false;
      level = idle_level();
    }
    board.drivers().drive(echo, level);
  }
};

SonarModel::SonarModel(Board& board, unsigned trig, unsigned echo, double distance_cm)
    : trig_(trig), echo_(echo), state_(std::make_shared<State>(board, trig, echo, distance_cm)) {
  std::weak_ptr<State> weak = state_;
  listener_ = board.listeners().add_level_listener([weak](unsigned gpio, unsigned level, uint32_t tick) {
    std::shared_ptr<State> state = weak.lock();
    if (state && gpio == state->trig) state->on_trigger_change(level, tick, state);
  });
  reset_listener_ = board.listeners().add_reset_listener([weak] {
    if (std::shared_ptr<State> state = weak.lock()) state->restart();
  });
  state_->restart();
}

SonarModel::~SonarModel() {
  Board& board = state_->board;
  board.listeners().remove_level_listener(listener_);
  board.listeners().remove_reset_listener(reset_listener_);
  std::lock_guard<std::recursive_mutex> driving(state_->echo_mutex);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->generation;  // echoes still scheduled do nothing
  }
  board.drivers().release(echo_);
}

std::string SonarModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "distance") {
    if (args.size() != 1) return "distance takes one number of centimetres";
    double cm = 0.0;
    std::string error;
    if (!parse_distance(args[0], cm, error)) return error;
    set_distance(cm);
    return "";
  }
  if (verb == "nothing") {
    if (!args.empty()) return "nothing takes no arguments";
    set_nothing();
    return "";
  }
  if (verb == "stuck") {
    if (args.size() != 1) return "stuck takes one of high, low, off";
    if (args[0] == "high") {
      set_stuck(Stuck::high);
    } else if (args[0] == "low") {
      set_stuck(Stuck::low);
    } else if (args[0] == "off") {
      set_stuck(Stuck::off);
    } else {
      return "stuck takes one of high, low, off, not '" + args[0] + "'";
    }
    return "";
  }
  return "unknown action '" + verb + "' for a sonar (known: distance CM, nothing, stuck high|low|off)";
}

std::string SonarModel::status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::ostringstream text;
  if (state_->stuck == Stuck::high) {
    text << "echo stuck high";
  } else if (state_->stuck == Stuck::low) {
    text << "echo stuck low";
  } else if (state_->distance_cm > kRangeCm) {
    text << "nothing in range";
  } else {
    text << "obstacle " << state_->distance_cm << " cm";
  }
  text << ", " << state_->echoes << " echoes";
  return text.str();
}

void SonarModel::set_distance(double cm) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->distance_cm = cm;
}

void SonarModel::set_nothing() { set_distance(HUGE_VAL); }

double SonarModel::distance() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->distance_cm > kRangeCm ? -1.0 : state_->distance_cm;
}

void SonarModel::set_stuck(Stuck stuck) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stuck = stuck;
  }
  state_->restart();
}

SonarModel::Stuck SonarModel::stuck() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stuck;
}

unsigned SonarModel::echoes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->echoes;
}

unsigned SonarModel::short_triggers() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->short_triggers;
}

uint32_t SonarModel::echo_length_us(double cm) {
  if (!(cm <= kRangeCm)) return kNoEchoUs;
  // The round trip at the speed of sound, in microseconds: 2 x cm / (cm per µs).
  const double round_trip_us = 2.0 * cm / (kSpeedOfSoundMps * 100.0 / 1000000.0);
  const double rounded = std::round(round_trip_us);
  return rounded < 1.0 ? 1u : static_cast<uint32_t>(rounded);
}

std::unique_ptr<Device> make_sonar(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() < 2 || args.size() > 3) {
    error = "sonar takes TRIG ECHO [distance=CM]";
    return nullptr;
  }
  unsigned trig = 0;
  unsigned echo = 0;
  if (!part_args::parse_line(args[0], trig, "sonar TRIG", error)) return nullptr;
  if (!part_args::parse_line(args[1], echo, "sonar ECHO", error)) return nullptr;
  if (trig == echo) {
    error = "sonar TRIG and ECHO must be different lines";
    return nullptr;
  }
  double cm = kDefaultDistanceCm;
  if (args.size() == 3) {
    std::string key;
    std::string value;
    if (!part_args::split_setting(args[2], key, value) || key != "distance") {
      error = "sonar takes TRIG ECHO [distance=CM], not '" + args[2] + "'";
      return nullptr;
    }
    if (value == "none") {
      cm = HUGE_VAL;
    } else if (!parse_distance(value, cm, error)) {
      return nullptr;
    }
  }
  return std::make_unique<SonarModel>(board, trig, echo, cm);
}

void register_sonar_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "sonar";
  kind.arguments = "TRIG ECHO [distance=CM|distance=none]";
  kind.summary = "an ultrasonic range finder (default 100 cm)";
  kind.verbs = {{"distance CM", "an obstacle CM away, 0-400",
                 [](const std::vector<std::string>& args) {
                   double cm = 0.0;
                   std::string error;
                   if (args.size() == 1) parse_distance(args[0], cm, error);
                   return error;
                 }},
                {"nothing", "no obstacle in range: no echo"},
                {"stuck high|low|off", "the echo line stuck, or working again"}};
  kind.make = make_sonar;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
