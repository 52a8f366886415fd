// Connects a window's own rotary dial to the window's handlers.
#pragma once

class TarnelMain;

// The dial emits state_changed and value_changed on the daemon client's
// callback thread; each emission is queued to the window's thread (the GUI
// thread) and the handler runs there, in the order of the emissions. Calls
// still queued when the window is destroyed are dropped.
void connect_dial_to_window(TarnelMain& window);
