// A cyclic timer driving an LED: three cycles of 200 ms off, then 300 ms on.
//
// Wiring: an LED on GPIO 18 through a 330 Ohm resistor to ground, as in the
// LED example. The timer itself has no line.
//
// hibTimer is a boolean state that switches itself: each cycle is an off
// phase followed by an on phase, and the state is toggled at the end of each
// phase. It has no pin and emits no signal (state_changed never fires): read
// it with state(). start() runs the cycles on the caller's thread and returns
// only when they are over, so the LED is driven from a second thread here.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/timer
// On the simulator:    pigpiod-sim --board timer.board --script timer.script --vcd timer.vcd:18 -- ./build/timer
//
// Built with the whole project, the program is build/examples/timer/timer.
#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include <hibdaemonwatch.h>
#include <hibled.h>
#include <hibtimer.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board timer.board -- " +
                        std::string(argc > 0 ? argv[0] : "./timer"));
  daemon.check();

  hibLED led(hibrix::bcm_t(18));
  hibTimer timer(300, 200, 3);  // on 300 ms, off 200 ms, 3 cycles

  std::atomic<bool> timing{true};
  std::thread follower([&] {
    for (;;) {
      const bool last_look = !timing;
      led.change_state(timer.state());  // writes the line only when the state changed
      if (last_look) break;
      hibrix::delay_millis(10);
    }
  });

  std::cout << timer.repetitions() << " cycles of " << timer.timeOff() << " ms off and " << timer.timeOn()
            << " ms on" << std::endl;
  timer.start();  // blocks for the three cycles
  timing = false;
  follower.join();
  std::cout << "done; the timer's state is " << (timer.state() ? "on" : "off") << std::endl;
}
