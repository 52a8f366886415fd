// A push button that works as an on/off switch.
//
// Wiring: a push button between GPIO 26 (header pin 37) and ground (pin 39).
// The library switches the line's pull-up on; pressing pulls the line low.
//
// Each press flips the button's state and emits state_changed with the new
// state. Releases are not reported, so there is no "released" event, and
// contact bounce shorter than 500 us is filtered out by the daemon.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/button            (stop it with Ctrl-C)
// On the simulator:    pigpiod-sim --board button.board --script button.script -- ./build/button
//
// Built with the whole project, the program is build/examples/button/button.
#include <iostream>
#include <string>

#include <hibbutton.h>
#include <hibdaemonwatch.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board button.board --script button.script -- " +
                        std::string(argc > 0 ? argv[0] : "./button"));
  daemon.check();

  hibButton button(hibrix::bcm_t(26));

  // Runs on the daemon client library's callback thread: keep it short.
  button.state_changed.connect([](bool on) { std::cout << "button: " << (on ? "on" : "off") << std::endl; });

  std::cout << "press the button on GPIO 26" << std::endl;
  hibrix::wait_loop();  // the callbacks do the work from here on
}
