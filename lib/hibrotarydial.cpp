#include "hibrotarydial.h"

#include <string>

#include "console_lines.h"

const int hibRotaryDial::Transits[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};

namespace {
constexpr unsigned kLevel0Known = 1;
constexpr unsigned kLevel1Known = 2;
constexpr unsigned kBothKnown = kLevel0Known | kLevel1Known;
}  // namespace

hibRotaryDial::hibRotaryDial() = default;

hibRotaryDial::hibRotaryDial(hibrix::bcm_t switch_number, hibrix::bcm_t pin0_number, hibrix::bcm_t pin1_number) {
  init(switch_number, pin1_number, pin0_number);
}

hibRotaryDial::~hibRotaryDial() {
  // The dial stops counting as a whole before its lines go one by one.
  closing = true;
  // All three lines' reports end before any part of the dial goes: a report
  // in flight on the callback thread still finds the whole dial. The order
  // is the dial's own: pin1, pin0, then the switch.
  pin1.cancel_reports();
  pin0.cancel_reports();
  pin.cancel_reports();
}

void hibRotaryDial::init(hibrix::bcm_t switch_number, hibrix::bcm_t pin1_number, hibrix::bcm_t pin0_number) {
  hibButton::init(switch_number);
  pin1.init(pin1_number, hibrix::PUD_UP);
  pin0.init(pin0_number, hibrix::PUD_UP);

  // The starting levels are read before the phase lines report anything, so
  // no report can meet a phase state that is not yet known. A read that fails
  // leaves its level unknown; that level then becomes known with the line's
  // first report, and the phase state is formed from the first report after
  // which both levels are known. That report counts nothing, as no earlier
  // state exists to compare it with.
  const int read1 = pin1.get_level();
  const int read0 = pin0.get_level();
  unsigned known = 0;
  if (read1 == 0 || read1 == 1) {
    level1 = static_cast<unsigned>(read1);
    known |= kLevel1Known;
  }
  if (read0 == 0 || read0 == 1) {
    level0 = static_cast<unsigned>(read0);
    known |= kLevel0Known;
  }
  known_levels = known;
  phases = known == kBothKnown ? static_cast<int>(level0 | level1 << 1) : -1;

  pin1.set_callback(this, hibrix::EDGE_EITHER);
  pin1.set_glitch_filter(500);
  pin0.set_callback(this, hibrix::EDGE_EITHER);
  pin0.set_glitch_filter(500);
}

void hibRotaryDial::trigger(hibrix::bcm_t pin_number, unsigned level) {
  if (closing) return;
  // Level 2 is the daemon's watchdog report: the line did not change.
  if (level == 2) return;
  if (pin_number == pin.bcm) {
    switch_pressed(pin_number, level);
    return;
  }
  // Only 0 and 1 form a phase state; the daemon reports nothing else.
  if (level > 1) return;
  phase_changed(pin_number == pin1.bcm, level);
}

void hibRotaryDial::switch_pressed(hibrix::bcm_t pin_number, unsigned level) {
  // One write, so the line stays whole beside output of other threads.
  hibrix::write_console_line("hibButton::trigger " + std::to_string(pin_number) + " : " + std::to_string(level));
  toggle_state();
}

void hibRotaryDial::phase_changed(bool is_pin1, unsigned level) {
  unsigned new_phases;
  if (is_pin1) {
    level1 = level;
    new_phases = level0 | level << 1;
  } else {
    level0 = level;
    new_phases = level | level1 << 1;
  }

  const int old_phases = phases;
  if (old_phases < 0) {
    const unsigned known = known_levels |= is_pin1 ? kLevel1Known : kLevel0Known;
    if (known == kBothKnown) phases = static_cast<int>(new_phases);
    return;
  }

  const int step = Transits[new_phases | static_cast<unsigned>(old_phases) << 2];
  // A repeated level or a change of both bits: keep the last accepted state.
  if (step == 0) return;
  phases = static_cast<int>(new_phases);
  const int count = (value += step);
  value_changed(count);
}

void hibRotaryDial::reset() {
  // hibState's own store, never an override: nothing is emitted.
  hibState::set_state(false);
  value = 0;
}
