// The console demo: greets, writes one word to the display at I2C address 39
// on bus 1, prints the counts of two rotary dials as they are turned, and then
// waits while the daemon's edge callbacks drive the dials.
//
// It runs until SIGINT or SIGTERM, and then ends in order with status 0: the
// dials' callbacks are cancelled (each waits for a callback in flight), the
// display is cleared and its I2C handle closed (the daemon keeps a handle that
// is never closed, and has only so many), and the connection is stopped. An
// orderly stop that a daemon call holds up for a second ends with one line
// and status 1 instead. Without a daemon it says so after the greeting and
// ends with status 1; a daemon lost while it runs (killed, or restarted,
// which also ends the connection), or one that leaves a request unanswered
// for a second, ends it with one line and status 1 as well.
#include <iostream>
#include <sstream>
#include <string>

#include "hibdaemonwatch.h"
#include "hiblcd.h"
#include "hibrotarydial.h"
#include "libhibrix.h"
#include "stop_signals.h"

namespace {

// One write and one flush per line, so that lines from the callback thread
// never mix with anything else on the console.
void put_line(const std::string& line) { std::cout << line << std::flush; }

}  // namespace

// Example receivers for signals; the demo itself connects neither.
void on_level(unsigned int level) { put_line("on_level:" + std::to_string(level) + "\n"); }

void funktion(double x) {
  std::ostringstream line;
  line << "free function: " << x << '\n';
  put_line(line.str());
}

int main() {
  const StopSignals stop_signals;
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run the demo on the simulated board: ./run demo",
                        "end one of the daemon's other clients, then start the demo again");
  hibrix::greet();
  daemon.check();

  hibLCD display(39, 1);
  display.set_backlight(true);
  display.write(0, 0, "blink!");

  hibRotaryDial dial_a(hibrix::bcm_t(17), hibrix::bcm_t(27), hibrix::bcm_t(22));
  hibRotaryDial dial_b(hibrix::bcm_t(16), hibrix::bcm_t(20), hibrix::bcm_t(21));

  dial_a.value_changed.connect([](int value) { put_line("Dial A: " + std::to_string(value) + "\n"); });
  dial_b.value_changed.connect([](int value) { put_line("Dial B: " + std::to_string(value) + "\n"); });

  stop_signals.wait();
  return 0;  // the locals go, then the connection
}
