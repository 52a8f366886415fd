// An LED: switched by its state, and flashed with blink().
//
// Wiring: GPIO 18 (header pin 12) through a 330 Ohm resistor to the LED's
// anode (the longer leg), its cathode to ground. The line is made an output;
// no pull.
//
// change_state(on) writes the line once per change of state. blink(ms, 0)
// lights the LED for ms milliseconds on a worker thread and returns at once;
// it ends with the line low and leaves the state alone (its second argument
// has no effect). set_state() only stores the state: it never drives the line.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/led
// On the simulator:    pigpiod-sim --board led.board --script led.script --vcd led.vcd:18 -- ./build/led
//
// Built with the whole project, the program is build/examples/led/led.
#include <iostream>
#include <string>

#include <hibdaemonwatch.h>
#include <hibled.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board led.board -- " +
                        std::string(argc > 0 ? argv[0] : "./led"));
  daemon.check();

  hibLED led(hibrix::bcm_t(18));

  std::cout << "on for half a second" << std::endl;
  led.change_state(true);
  hibrix::delay_millis(500);
  led.change_state(false);

  std::cout << "three short flashes" << std::endl;
  for (int i = 0; i < 3; ++i) {
    led.blink(100, 0);         // returns at once; the flash runs on its own thread
    hibrix::delay_millis(400);  // the LED must outlive its flashes
  }
  std::cout << "done" << std::endl;
}
