/// @file
/// The observable boolean state.
#pragma once

#include <atomic>

#include <sigslot/signal.hpp>

/// A boolean state that application code can observe through `state_changed`.
/// Each device decides in `change_state` what a change does (emit, drive a pin,
/// or only store); `set_state` only stores.
///
/// Which changes emit: a button's and a dial's change_state(), when the state
/// changed; an output device's and the timer's never.
class hibState {
 public:
  /// Carries each new state. Connect any callable taking a bool; it runs on
  /// the thread where the change happens (for a button or a dial, the daemon
  /// client library's callback thread). Dropping the returned connection
  /// does not disconnect it.
  sigslot::signal<bool> state_changed;

  /// Starts with @p initial_state (every device starts false).
  explicit hibState(bool initial_state);
  virtual ~hibState();

  hibState(const hibState&) = delete;
  hibState& operator=(const hibState&) = delete;

  /// Stores the state; emits nothing and touches no pin.
  virtual void set_state(bool new_state);
  /// What a change of state does, decided by each device.
  virtual void change_state(bool new_state) = 0;

  /// The stored state; safe to read from any thread.
  bool state() const;
  /// Changes to the negated state through the device's own change_state.
  void toggle_state();

 private:
  // Written on the thread where the change happens, read from any other.
  std::atomic<bool> stored_state;
};
