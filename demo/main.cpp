// The console demo: greets, writes one word to the display at I2C address 39
// on bus 1, prints the counts of two rotary dials as they are turned, and then
// sleeps while the daemon's edge callbacks drive the dials. It runs until it
// is killed.
#include <iostream>
#include <sstream>
#include <string>

#include "hiblcd.h"
#include "hibrotarydial.h"
#include "libhibrix.h"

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
  hibrix::greet();

  hibLCD display(39, 1);
  display.set_backlight(true);
  display.write(0, 0, "blink!");

  hibRotaryDial dial_a(hibrix::bcm_t(17), hibrix::bcm_t(27), hibrix::bcm_t(22));
  hibRotaryDial dial_b(hibrix::bcm_t(16), hibrix::bcm_t(20), hibrix::bcm_t(21));

  dial_a.value_changed.connect([](int value) { put_line("Dial A: " + std::to_string(value) + "\n"); });
  dial_b.value_changed.connect([](int value) { put_line("Dial B: " + std::to_string(value) + "\n"); });

  hibrix::wait_loop();
}
