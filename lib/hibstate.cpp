/*
 * Holds the flag atomically; toggling reads it, then passes the negation to the device's own
 * change_state.
 */
#include "hibstate.h"

hibState::hibState(bool initial_state) : stored_state(initial_state) {}

hibState::~hibState() = default;

void hibState::set_state(bool new_state) { stored_state.store(new_state); }

bool hibState::state() const { return stored_state.load(); }

void hibState::toggle_state() { change_state(!state()); }
