// A buzzer (an active one, with its own oscillator: it sounds while its line is high).
//
// Wiring: GPIO 13 to the buzzer's + lead, its - lead to ground. A buzzer that
// draws more than a few milliamperes needs a transistor between them. The
// line is made an output; no pull.
//
// buzz(on_ms, pause_ms) sounds for on_ms milliseconds, then keeps silent for
// pause_ms, and returns only when the pause is over: it blocks its caller.
// change_state() switches the buzzer on and off for as long as you like.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/buzzer
// On the simulator:    pigpiod-sim --board buzzer.board --script buzzer.script --vcd buzzer.vcd:13 -- ./build/buzzer
//
// Built with the whole project, the program is build/examples/buzzer/buzzer.
#include <iostream>
#include <string>

#include <hibbuzzer.h>
#include <hibdaemonwatch.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board buzzer.board -- " +
                        std::string(argc > 0 ? argv[0] : "./buzzer"));
  daemon.check();

  hibBuzzer buzzer(hibrix::bcm_t(13));

  std::cout << "three short beeps" << std::endl;
  for (int i = 0; i < 3; ++i) buzzer.buzz(150, 150);  // each returns after 300 ms

  std::cout << "one long beep" << std::endl;
  buzzer.change_state(true);
  hibrix::delay_millis(600);
  buzzer.change_state(false);
  std::cout << "done" << std::endl;
}
