// A stopwatch started and stopped by a push button.
//
// Wiring: a push button between GPIO 26 and ground, as in the button example
// (the library switches the line's pull-up on).
//
// hibChrono runs from its construction or its last start(); elapsed_millis()
// and elapsed_micros() give whole milliseconds or microseconds since then. It
// reads the system's wall clock, so setting the clock moves the readings.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/stopwatch       (stop it with Ctrl-C)
// On the simulator:    pigpiod-sim --board stopwatch.board --script stopwatch.script -- ./build/stopwatch
//
// Built with the whole project, the program is build/examples/stopwatch/stopwatch.
#include <iostream>
#include <string>

#include <hibbutton.h>
#include <hibchrono.h>
#include <hibdaemonwatch.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board stopwatch.board --script stopwatch.script -- " +
                        std::string(argc > 0 ? argv[0] : "./stopwatch"));
  daemon.check();

  hibButton button(hibrix::bcm_t(26));
  hibChrono stopwatch;

  // The button's state flips on each press: on starts the stopwatch, off reads it.
  button.state_changed.connect([&stopwatch](bool on) {
    if (on) {
      stopwatch.start();
      std::cout << "started" << std::endl;
    } else {
      std::cout << "stopped after " << stopwatch.elapsed_millis() << " ms" << std::endl;
    }
  });

  std::cout << "press the button on GPIO 26 to start, again to stop" << std::endl;
  hibrix::wait_loop();
}
