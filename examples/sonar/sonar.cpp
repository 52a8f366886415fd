// An ultrasonic range finder of the trigger-and-echo kind (an HC-SR04 or alike).
//
// Wiring: the sensor's Trig input to GPIO 23, its Echo output to GPIO 24
// through a voltage divider (the sensor answers at 5 V, the Pi's lines take
// 3.3 V: for example 1 kOhm from Echo to GPIO 24 and 2 kOhm from GPIO 24 to
// ground); Vcc to 5 V, Gnd to ground. No pulls.
//
// start(limit) measures about 16 times a second on a worker thread of the
// sonar's own and emits value_changed with each distance in centimetres that
// is below the limit, changed or not; farther ones are dropped. The echo is
// timed by polling the daemon, so a reading is as exact as one round trip to
// the daemon (a few centimetres).
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/sonar
// On the simulator:    pigpiod-sim --board sonar.board --script sonar.script -- ./build/sonar
//
// Built with the whole project, the program is build/examples/sonar/sonar.
#include <atomic>
#include <cmath>
#include <iostream>
#include <string>

#include <hibdaemonwatch.h>
#include <hibsonar.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board sonar.board --script sonar.script -- " +
                        std::string(argc > 0 ? argv[0] : "./sonar"));
  daemon.check();

  hibSonar sonar(hibrix::bcm_t(23), hibrix::bcm_t(24));  // returns after half a second of settling

  std::atomic<int> readings{0};
  // Runs on the measuring thread.
  sonar.value_changed.connect([&readings](double cm) {
    const int n = ++readings;
    if (n <= 3) std::cout << "something at " << std::lround(cm) << " cm" << std::endl;
  });

  std::cout << "watching for anything nearer than 100 cm" << std::endl;
  sonar.start(100.0);
  while (readings < 3) hibrix::delay_millis(10);
  sonar.stop();
  std::cout << "three readings taken" << std::endl;
}  // the destructor waits for the measuring thread to end
