/*
 * Simulates a rotary encoder with a push switch as three contacts on board lines. Turns are queued
 * as segments, and pump plays them one quadrature step at a time on the knob's timeline, queuing
 * itself again until no segment is left. The switch has a timeline of its own, so it can be
 * pressed while the knob turns. Board lines reach the model through make_dial and script verbs
 * through perform, whose number parsers also serve the checks registered with the verbs.
 */
#include "pigsim/encoder_model.hpp"

#include <chrono>
#include <cstdlib>

#include "pigsim/part_args.hpp"

namespace pigd::sim {

namespace {

// Within one detent's four steps (position mod 4, 0 = at the detent), which
// contacts are closed: forward from the detent B closes, A closes, B opens, A opens.
bool a_closed_at(long position) {
  // The remainder keeps the sign of a negative position, so 4 is added and the remainder taken
  // again: -1 becomes 3, the same quarter as position 3.
  const long quarter = ((position % 4) + 4) % 4;
  return quarter == 2 || quarter == 3;
}
// Together with a_closed_at, quarters 0 to 3 give A/B as open/open, open/closed, closed/closed and
// closed/open, so neighbouring positions differ in one contact.
bool b_closed_at(long position) {
  const long quarter = ((position % 4) + 4) % 4;
  return quarter == 1 || quarter == 2;
}

}  // namespace

EncoderModel::EncoderModel(Board& board, unsigned switch_line, unsigned a_line, unsigned b_line, Bounce bounce)
    : switch_(board, switch_line),
      a_(board, a_line),
      b_(board, b_line),
      knob_(std::make_unique<Timeline>(board)),
      switch_timeline_(std::make_unique<Timeline>(board)) {
  set_bounce(bounce);
  // Both encoder contacts open is the state at a detent, where a turn starts from.
  switch_.apply(false);
  a_.apply(false);
  b_.apply(false);
}

EncoderModel::~EncoderModel() {
  // Closed, not reset: a step running now still queues the next on knob_.
  knob_->close();
  switch_timeline_->close();
  // The contacts are opened only after both timelines are closed. Closing drops the queued actions
  // and waits for one running on another thread, so no late step can close a contact again.
  switch_.apply(false);
  a_.apply(false);
  b_.apply(false);
}

void EncoderModel::turn(int detents) { queue_steps(4L * detents); }

void EncoderModel::step(int steps) { queue_steps(steps); }

// Adds a segment and starts the pump if it is not already going. The period is fixed here, so a
// later speed change leaves queued turns alone: at 250 steps per second it is 4000 us. Zero steps
// must return early, because pump counts remaining down before it compares with 0.
void EncoderModel::queue_steps(long steps) {
  if (steps == 0) return;
  std::lock_guard<std::mutex> lock(segments_mutex_);
  segments_.push_back({std::labs(steps), steps < 0 ? -1 : 1, 1000000 / speed_});
  // pumping_ keeps a single chain of pump actions alive. While it is set, the running chain will
  // reach the new segment by itself; a second chain would interleave steps.
  if (pumping_) return;
  pumping_ = true;
  // The delay counts from the timeline's previous action, so after a rest longer than one period
  // the first step is due at once.
  knob_->then(segments_.front().period_us, [this] { pump(); });
}

void EncoderModel::pump() {
  int direction = 0;
  {
    // pumping_ is set whenever pump runs, and it implies a segment is waiting, so front() is
    // valid. The direction is copied out first because the pop destroys the segment.
    std::lock_guard<std::mutex> lock(segments_mutex_);
    Segment& segment = segments_.front();
    direction = segment.direction;
    if (--segment.remaining == 0) segments_.pop_front();
  }
  // Played without the lock, so a listener that reacts to the edge may queue another turn without
  // deadlocking.
  const uint64_t settle_us = play_step(direction);
  std::lock_guard<std::mutex> lock(segments_mutex_);
  // The empty test and the clearing of pumping_ share one lock with queue_steps. A turn added just
  // before is seen here, and one added just after starts a new chain, so none is left waiting.
  if (segments_.empty()) {
    pumping_ = false;
    return;
  }
  // The next step is due its period after this one began; a bounce that
  // lasts longer than that delays it.
  const uint64_t period_us = segments_.front().period_us;
  // The bounce toggles are already queued ahead, and this delay counts from the last of them. With
  // a period of 4000 us and 1500 us of bounce, 2500 us remain.
  const uint64_t next_us = period_us > settle_us ? period_us - settle_us : 0;
  knob_->then(next_us, [this] { pump(); });
}

// Moves the knob one step and returns how long the changed contact takes to settle. From 0 to 1, A
// is open at both ends, so B is the one that closes. The plan must hold at least one toggle: the
// first is applied now and the rest go to the timeline.
uint64_t EncoderModel::play_step(int direction) {
  const long from = position_;
  const long to = from + direction;
  position_ = to;
  // Exactly one of the two contacts changes per step.
  const bool a_changes = a_closed_at(from) != a_closed_at(to);
  Contact& contact = a_changes ? a_ : b_;
  const bool closed = a_changes ? a_closed_at(to) : b_closed_at(to);
  const std::vector<Contact::Toggle> toggles = contact.plan(closed);
  contact.apply(toggles.front().closed);
  for (size_t i = 1; i < toggles.size(); ++i) {
    // Timeline delays run from action to action, so the plan's absolute times are turned into
    // differences: 0, 300 and 500 us become waits of 300 and 200. The captured contact is a
    // member, which stays valid because the destructor closes knob_ first.
    knob_->then(toggles[i].at_us - toggles[i - 1].at_us,
                [&contact, level = toggles[i].closed] { contact.apply(level); });
  }
  return toggles.back().at_us;
}

void EncoderModel::queue_switch(uint64_t delay_us, bool closed) {
  std::lock_guard<std::mutex> lock(switch_queue_mutex_);
  switch_.queue_change(*switch_timeline_, delay_us, closed);
}

void EncoderModel::press() { queue_switch(kSwitchGapUs, true); }

void EncoderModel::release() { queue_switch(kSwitchGapUs, false); }

void EncoderModel::click(unsigned hold_ms) {
  queue_switch(kSwitchGapUs, true);
  // The release is delayed from the press, so this delay is the hold time. The value is widened
  // before the conversion from milliseconds to microseconds.
  queue_switch(uint64_t(hold_ms) * 1000, false);
}

bool EncoderModel::set_speed(unsigned steps_per_s) {
  // Zero must be refused because queue_steps divides by the speed.
  if (steps_per_s == 0 || steps_per_s > kMaxSpeed) return false;
  speed_ = steps_per_s;
  return true;
}

void EncoderModel::set_bounce(Bounce bounce) {
  switch_.set_bounce(bounce);
  a_.set_bounce(bounce);
  b_.set_bounce(bounce);
}

bool EncoderModel::busy() const { return knob_->busy() || switch_timeline_->busy(); }

bool EncoderModel::wait_idle(double timeout_s) const {
  // Two queues; the second gets what the first left of the time.
  const auto start = std::chrono::steady_clock::now();
  if (!knob_->wait_idle(timeout_s)) return false;
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return switch_timeline_->wait_idle(timeout_s > spent ? timeout_s - spent : 0.0);
}

namespace {

// A turn's detents or a step's steps.
bool parse_count(const std::string& verb, const std::string& word, long long& count, std::string& error) {
  // Four steps per detent keep the largest turn at 4000000 steps, which fits a 32-bit long.
  const long long limit = 1000000;
  return part_args::parse_int(word, -limit, limit, count, verb == "turn" ? "detents" : "steps", error);
}

bool parse_speed(const std::string& word, long long& speed, std::string& error) {
  return part_args::parse_int(word, 1, EncoderModel::kMaxSpeed, speed, "speed (steps per second)", error);
}

// A script verb's check of its one value, by the parser perform uses.
template <class Parse>
std::function<std::string(const std::vector<std::string>&)> one_value(Parse parse) {
  return [parse](const std::vector<std::string>& args) {
    long long value = 0;
    std::string error;
    // A wrong number of arguments is left to check_against, which rejects it from the syntax
    // before calling this check.
    if (args.size() == 1) parse(args[0], value, error);
    return error;
  };
}

}  // namespace

// An empty return means the verb was carried out. Turns are only queued, so the knob may still be
// moving afterwards; wait_idle tells when it has stopped.
std::string EncoderModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  std::string error;
  if (verb == "turn" || verb == "step") {
    if (args.size() != 1) return verb + " takes one argument: " + (verb == "turn" ? "DETENTS" : "STEPS");
    long long count = 0;
    if (!parse_count(verb, args[0], count, error)) return error;
    queue_steps(verb == "turn" ? 4 * static_cast<long>(count) : static_cast<long>(count));
    return {};
  }
  if (part_args::perform_contact_verb(*this, verb, args, error)) return error;
  if (verb == "speed") {
    if (args.size() != 1) return "speed takes one argument: STEPS_PER_S";
    long long speed = 0;
    if (!parse_speed(args[0], speed, error)) return error;
    set_speed(static_cast<unsigned>(speed));
    return {};
  }
  return "a dial knows turn N, step N, press, release, click [HOLD_MS], speed STEPS_PER_S and bounce on|off, not '" +
         verb + "'";
}

std::string EncoderModel::status() const {
  // Read once, so that the step count and the detent text agree even while the knob turns. -4
  // reads as "-1 detent", and 6 as "between detents".
  const long steps = position_;
  std::string text = "position " + std::to_string(steps) + " steps";
  if (steps % 4 == 0) {
    const long detents = steps / 4;
    text += " (" + std::to_string(detents) + (detents == 1 || detents == -1 ? " detent)" : " detents)");
  } else {
    text += " (between detents)";
  }
  return text + ", switch " + (pressed() ? "pressed" : "released");
}

std::unique_ptr<Device> make_dial(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() < 3) {
    error = "a dial needs SWITCH PIN0 PIN1 [speed=STEPS_PER_S] [bounce=on|off]";
    return nullptr;
  }
  unsigned lines[3] = {0, 0, 0};
  const char* names[3] = {"the dial's switch line", "the dial's pin0 line", "the dial's pin1 line"};
  for (int i = 0; i < 3; ++i) {
    if (!part_args::parse_line(args[i], lines[i], names[i], error)) return nullptr;
  }
  if (lines[0] == lines[1] || lines[0] == lines[2] || lines[1] == lines[2]) {
    error = "a dial needs three different lines";
    return nullptr;
  }
  long long speed = EncoderModel::kDefaultSpeed;
  bool bounce = false;
  // A setting given twice is accepted, and the last one counts.
  for (size_t i = 3; i < args.size(); ++i) {
    std::string key, value;
    if (!part_args::split_setting(args[i], key, value)) {
      error = "a dial's settings are speed=STEPS_PER_S and bounce=on|off, not '" + args[i] + "'";
      return nullptr;
    }
    if (key == "speed") {
      if (!part_args::parse_int(value, 1, EncoderModel::kMaxSpeed, speed, "speed (steps per second)", error)) {
        return nullptr;
      }
    } else if (key == "bounce") {
      if (!part_args::parse_on_off(value, bounce, "bounce", error)) return nullptr;
    } else {
      error = "a dial has no setting '" + key + "' (it knows speed and bounce)";
      return nullptr;
    }
  }
  auto dial = std::make_unique<EncoderModel>(board, lines[0], lines[1], lines[2],
                                             bounce ? Bounce::typical() : Bounce::off());
  // The speed is already within 1 to kMaxSpeed, so set_speed cannot refuse it and its result is
  // not needed.
  dial->set_speed(static_cast<unsigned>(speed));
  return dial;
}

void register_dial_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "dial";
  kind.arguments = "SWITCH PIN0 PIN1 [speed=STEPS_PER_S] [bounce=on|off]";
  kind.summary = "a rotary encoder with push switch, contacts to ground, in the order of the library's "
                 "constructor (dial A 17 27 22); speed default " +
                 std::to_string(EncoderModel::kDefaultSpeed) + " steps/s";
  kind.verbs = {
      {"turn N", "N detents of four steps; negative turns backward",
       one_value([](const std::string& w, long long& v, std::string& e) { return parse_count("turn", w, v, e); })},
      {"step N", "N single steps",
       one_value([](const std::string& w, long long& v, std::string& e) { return parse_count("step", w, v, e); })},
      {"speed STEPS_PER_S", "how fast later turns go", one_value(parse_speed)}};
  for (const PartVerb& verb : part_args::contact_verbs(EncoderModel::kDefaultHoldMs)) kind.verbs.push_back(verb);
  // Index 3 is "press", the first of the contact verbs appended after the dial's own three. A verb
  // added or moved above shifts this index.
  kind.verbs[3].help = "close the switch";
  struct Keys {
    char backward, forward, press;
  };
  // Each set is backward, forward and switch; the first one is labelled "a/s turn, z switch".
  for (const Keys& k : {Keys{'a', 's', 'z'}, Keys{'j', 'k', 'm'}}) {
    kind.key_sets.push_back({{{k.backward, "turn", {"-1"}}, {k.forward, "turn", {"1"}}, {k.press, "click", {}}},
                             std::string(1, k.backward) + "/" + k.forward + " turn, " + k.press + " switch"});
  }
  kind.make = make_dial;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
