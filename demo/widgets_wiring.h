// Connects a window's own rotary dial to the window's handlers and its number
// display.
#pragma once

class TarnelMain;

// What follows what: the lamp follows the dial's state (on_state_changed:
// red while true); the knob follows its count (on_value_changed, clamped to
// the knob's 0 to 99); the number display shows the count itself, below 0
// and above 99 too. The dial emits state_changed and value_changed on the daemon client's
// callback thread; each emission is queued to the window's thread (the GUI
// thread) and the handler runs there, in the order of the emissions. Calls
// still queued when the window is destroyed are dropped.
void connect_dial_to_window(TarnelMain& window);
