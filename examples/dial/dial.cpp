// A rotary dial (a quadrature encoder with a push switch): its count and its switch.
//
// Wiring: the encoder's common contact and one side of its switch to ground;
// the switch to GPIO 17, phase contact A to GPIO 27, phase contact B to GPIO
// 22. The library switches the pull-ups of all three lines on.
//
// The count (`value`) moves by one per phase change, so one detent of a
// usual encoder is four counts: +4 forward, -4 backward. Each emission of
// value_changed carries the new count.
//
// The switch works like hibButton: each press flips the state and emits
// state_changed; releases are not reported. The library also writes a trace
// line "hibButton::trigger 17 : 0" for every press.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/dial            (stop it with Ctrl-C)
// On the simulator:    pigpiod-sim --board dial.board --script dial.script -- ./build/dial
//
// Built with the whole project, the program is build/examples/dial/dial.
#include <iostream>
#include <string>

#include <hibdaemonwatch.h>
#include <hibrotarydial.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board dial.board --script dial.script -- " +
                        std::string(argc > 0 ? argv[0] : "./dial"));
  daemon.check();

  // Note the order: the switch, then the two phase lines.
  hibRotaryDial dial(hibrix::bcm_t(17), hibrix::bcm_t(27), hibrix::bcm_t(22));

  // Both run on the daemon client library's callback thread.
  dial.value_changed.connect([](int count) {
    std::cout << "count " << count;
    if (count % 4 == 0) std::cout << " (detent " << count / 4 << ")";
    std::cout << std::endl;
  });
  dial.state_changed.connect([](bool on) { std::cout << "switch: " << (on ? "on" : "off") << std::endl; });

  std::cout << "turn the dial or press it" << std::endl;
  hibrix::wait_loop();
}
