// A user's program against the installed library: the headers, the signals
// and the banner, with no daemon (the devices stay unbound).
#include <hibbutton.h>
#include <hibrotarydial.h>
#include <libhibrix.h>

#include <iostream>

int main() {
  std::cout << hibrix::banner() << '\n';

  hibButton button;
  button.state_changed.connect([](bool on) { std::cout << "button: " << (on ? "on" : "off") << '\n'; });
  button.change_state(true);
  button.toggle_state();

  hibRotaryDial dial;
  hibState& dial_switch = dial;
  dial_switch.state_changed.connect([](bool on) { std::cout << "switch: " << on << '\n'; });
  dial_switch.change_state(true);

  hibValue<int>& count = dial;
  count.value_changed.connect([](int v) { std::cout << "count: " << v << '\n'; });
  const int now = (count.value += 4);
  count.value_changed(now);
  return 0;
}
