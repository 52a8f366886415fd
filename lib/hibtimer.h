/// @file
/// The cyclic timer.
#pragma once

#include <atomic>

#include "hibstate.h"

/// A boolean state that switches itself: cycles of an off phase and an on
/// phase, toggling the state at the end of each, for a set number of cycles or
/// until stopped. It has no pin and emits no signal; read it with state().
///
/// Starting from false, the state is false for the off time and true for the
/// on time, cycle after cycle. start() blocks its caller until the run is
/// over, so a run without a count needs stop() from another thread. All
/// times are in milliseconds.
///
/// Example: `examples/timer`.
class hibTimer : public hibState {
 public:
  /// Both times 0, repetitions -1 (until stopped).
  hibTimer();
  /// An off time of 0 takes the on time. Repetitions of 0 or less run until stop().
  hibTimer(int on_ms, int off_ms, int repetitions);
  ~hibTimer() override = default;

  /// The on phase's length, in milliseconds.
  int timeOn();
  /// Sets the on phase's length, in milliseconds; a run reads it at its next on phase.
  void setTimeOn(int ms);
  /// The off phase's length, in milliseconds.
  int timeOff();
  /// Sets the off phase's length, in milliseconds (0 stays 0 here).
  void setTimeOff(int ms);
  /// The number of cycles start() runs; 0 or less means until stop().
  int repetitions();
  /// Sets the number of cycles; a run reads it afresh after each cycle.
  void setRepetitions(int count);

  /// Runs cycles on the caller's thread: the set number of cycles (the count
  /// is read afresh after each one), or, without a count, until stop().
  void start();
  /// Clears the running flag; a phase already asleep still toggles when it wakes.
  void stop();
  /// One cycle: the off phase, then the on phase if still running.
  void sleepCycle();
  /// One phase on a worker thread of its own: unless stopped, sleeps ms (none
  /// when 0 or less) and toggles the state. Waits for the worker, so the next
  /// phase starts where this one ended and a run never has more than one
  /// phase worker alive (none outlives the timer).
  void sleepThread(int ms);

  /// Only stores the state: no pin, no signal.
  void change_state(bool new_state) override;

 private:
  // Shared between the caller's thread, the phase workers and whoever calls
  // stop() or the setters, hence atomic.
  std::atomic<int> on_time;
  std::atomic<int> off_time;
  std::atomic<bool> running;
  std::atomic<int> repetition_count;
};
