/*
 * Models a push button that connects its line to ground. Presses, releases and clicks return at
 * once: the contact turns each into timed steps, with bounce if set, and the timeline runs them in
 * order on the board's timer thread.
 */
#include "pigsim/button_model.hpp"

#include "pigsim/part_args.hpp"

namespace pigd::sim {

ButtonModel::ButtonModel(Board& board, unsigned line, Bounce bounce)
    : contact_(board, line), timeline_(std::make_unique<Timeline>(board)) {
  contact_.set_bounce(bounce);
  // Applied directly, so the line starts released with no bounce and nothing queued.
  contact_.apply(false);
}

ButtonModel::~ButtonModel() {
  // The queued steps use contact_, so the timeline must be closed first; otherwise one could still
  // run after the line is let go or the contact is gone.
  timeline_.reset();
  contact_.apply(false);
}

void ButtonModel::queue_change(uint64_t delay_us, bool closed) {
  contact_.queue_change(*timeline_, delay_us, closed);
}

void ButtonModel::press() { queue_change(kGapUs, true); }

void ButtonModel::release() { queue_change(kGapUs, false); }

void ButtonModel::click(unsigned hold_ms) {
  // One batch, so that the hold is counted from the press.
  std::vector<Timeline::Step> steps = contact_.change_steps(kGapUs, true);
  // The release's first delay runs from the last step of the press. With bounce, the hold
  // therefore starts when the contact has settled. Widening before the multiplication keeps long
  // holds from overflowing.
  for (Timeline::Step& step : contact_.change_steps(uint64_t(hold_ms) * 1000, false)) steps.push_back(std::move(step));
  timeline_->then(std::move(steps));
}

void ButtonModel::set_bounce(Bounce bounce) { contact_.set_bounce(bounce); }

bool ButtonModel::busy() const { return timeline_->busy(); }

bool ButtonModel::wait_idle(double timeout_s) const { return timeline_->wait_idle(timeout_s); }

std::string ButtonModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  std::string result;
  if (part_args::perform_contact_verb(*this, verb, args, result)) return result;
  return "a button knows press, release, click [HOLD_MS] and bounce on|off, not '" + verb + "'";
}

std::string ButtonModel::status() const { return pressed() ? "pressed" : "released"; }

// "bounce" alone means the same as "bounce=on"; without it the contact switches cleanly. Returns
// null with `error` set on bad arguments.
std::unique_ptr<Device> make_button(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.empty() || args.size() > 2) {
    error = "a button needs LINE [bounce]";
    return nullptr;
  }
  unsigned line = 0;
  if (!part_args::parse_line(args[0], line, "the button's line", error)) return nullptr;
  bool bounce = false;
  if (args.size() == 2) {
    std::string key, value;
    if (args[1] == "bounce") {
      bounce = true;
    } else if (!part_args::split_setting(args[1], key, value) || key != "bounce") {
      error = "a button's optional setting is 'bounce' or 'bounce=on|off', not '" + args[1] + "'";
      return nullptr;
    } else if (!part_args::parse_on_off(value, bounce, "bounce", error)) {
      return nullptr;
    }
  }
  return std::make_unique<ButtonModel>(board, line, bounce ? Bounce::typical() : Bounce::off());
}

void register_button_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "button";
  kind.arguments = "LINE [bounce|bounce=on|off]";
  kind.summary = "a contact to ground";
  kind.verbs = part_args::contact_verbs(ButtonModel::kDefaultHoldMs);
  // Gives the kind nine alternative key sets, "1" to "9", with one click key in each.
  for (char key = '1'; key <= '9'; ++key) kind.key_sets.push_back({{{key, "click", {}}}, std::string(1, key)});
  kind.make = make_button;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
