/// @file
/// The rotary dial.
#pragma once

#include <atomic>

#include "hibbutton.h"
#include "hibvalue.h"

/// A rotary dial: a quadrature encoder on two phase lines with a push switch.
/// The switch works as a push button (each press flips the state, with a trace
/// line on standard output); each accepted phase change moves the count `value`
/// by one and emits `value_changed`. A full quadrature cycle moves it by four.
///
/// Wiring: the encoder's common contact and the switch to ground, the switch
/// and the two phase contacts each to a line; init() switches all three
/// pull-ups on and sets a 500 µs glitch filter on each.
///
/// Signals, both emitted on the daemon client library's callback thread:
/// - hibValue::value_changed carries the new count (int). One detent of the
///   usual encoder is four counts; the count has no bounds.
/// - hibState::state_changed carries the switch's new state (bool). It flips
///   per press; releases are not reported. Each press also writes the line
///   "hibButton::trigger N : 0" (N the switch's line) to standard output.
///
/// Example: `examples/dial`.
class hibRotaryDial : public hibButton, public hibValue<int> {
 public:
  /// @name Internals
  /// The dial's own state, public for the library's use only: a program reads
  /// the count (hibValue::value) and the switch (hibState::state()).
  /// @{
  hibPinIn pin0;  ///< its level is bit 0 of the phase state
  hibPinIn pin1;  ///< its level is bit 1 of the phase state
  // Written on the daemon client's callback thread, readable from any thread.
  std::atomic<unsigned> level1{0};  ///< last level known for pin1
  std::atomic<unsigned> level0{0};  ///< last level known for pin0
  std::atomic<int> phases{-1};      ///< last accepted phase state 0-3; -1 while unknown

  /// Step for a phase change, indexed by new state + 4 * old state: +1 for the
  /// order 0, 2, 3, 1, 0 (pin1 leads), -1 for 0, 1, 3, 2, 0 (pin0 leads), 0 for
  /// no change or a change of both bits.
  static const int Transits[16];
  /// @}

  /// An unbound dial: no daemon call, no reports until init.
  hibRotaryDial();
  /// A dial on three Broadcom lines: init() with them. Note the order: the
  /// switch, then pin0, then pin1 (init takes pin1 first).
  hibRotaryDial(hibrix::bcm_t switch_number, hibrix::bcm_t pin0_number, hibrix::bcm_t pin1_number);
  /// Stops taking reports, then cancels all three lines' reports, each
  /// waiting for one in flight, so a report on the callback thread never
  /// meets a dial partly gone. A report that comes while the lines are being
  /// cancelled counts nothing and emits nothing.
  ~hibRotaryDial() override;

  /// Edge reports of all three lines, told apart by pin number; ignored once
  /// the dial is being destroyed.
  void trigger(hibrix::bcm_t pin_number, unsigned level) override;
  /// Clears the state and the count without emitting anything.
  virtual void reset();

  /// Binds the switch and both phase lines, reads the starting phase state,
  /// then registers for the phase lines' edges.
  void init(hibrix::bcm_t switch_number, hibrix::bcm_t pin1_number, hibrix::bcm_t pin0_number);

 private:
  // Which levels are known (bit 0: level0, bit 1: level1), from the reads in
  // init or from reports. `phases` is only formed once both are.
  std::atomic<unsigned> known_levels{0};
  // Set first thing in the destructor. The lines are cancelled one at a time,
  // and the callback thread may be delivering a backlog meanwhile: a phase
  // line's edges without the other line's would count steps the knob never
  // made.
  std::atomic<bool> closing{false};

  void switch_pressed(hibrix::bcm_t pin_number, unsigned level);
  void phase_changed(bool is_pin1, unsigned level);
};
