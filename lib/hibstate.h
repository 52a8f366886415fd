// A boolean state that application code can observe through `state_changed`.
// Each device decides in `change_state` what a change does (emit, drive a pin,
// or only store); `set_state` only stores.
#pragma once

#include <atomic>

#include <sigslot/signal.hpp>

class hibState {
 public:
  sigslot::signal<bool> state_changed;

  explicit hibState(bool initial_state);
  virtual ~hibState();

  hibState(const hibState&) = delete;
  hibState& operator=(const hibState&) = delete;

  // Stores the state; emits nothing and touches no pin.
  virtual void set_state(bool new_state);
  virtual void change_state(bool new_state) = 0;

  bool state() const;
  // Changes to the negated state through the device's own change_state.
  void toggle_state();

 private:
  // Written on the thread where the change happens, read from any other.
  std::atomic<bool> stored_state;
};
