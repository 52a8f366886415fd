// The console demo: greets, writes one word to the display at I2C address 39
// on bus 1, prints the counts of two rotary dials as they are turned, and then
// waits while the daemon's edge callbacks drive the dials.
//
// It runs until SIGINT or SIGTERM, and then ends in order with status 0: the
// dials' callbacks are cancelled, the display is cleared and its I2C handle
// closed (the daemon keeps a handle that is never closed, and has only so
// many), and the connection is stopped. Without a daemon it says so after the
// greeting and ends with status 1; a daemon lost while it runs (killed, or
// restarted, which also ends the connection) is noticed within a quarter of a
// second and ends it with status 1 as well.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "hiblcd.h"
#include "hibrotarydial.h"
#include "libhiblinux.h"
#include "libhibrix.h"
#include "notification_probe.h"
#include "stop_signals.h"

namespace {

// How often the demo asks whether the daemon still answers.
constexpr std::chrono::milliseconds kWatchInterval(250);

enum class Daemon { kAnswers, kNeverReached, kLost };

// A level read needs the connection and prints nothing when it fails.
Daemon ask_daemon() {
  const int level = hibrix::get_level(hibrix::bcm_t(17));
  if (level >= 0) return Daemon::kAnswers;
  return level == hibrix::hibLinux::kNotConnected ? Daemon::kNeverReached : Daemon::kLost;
}

void say_lost() { hibrix::show_error("lost the connection to the daemon"); }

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
  hibrix::greet();
  switch (ask_daemon()) {
    case Daemon::kAnswers:
      break;
    case Daemon::kNeverReached:
      // The daemon may be there and have refused the connection's
      // notification handle: say what it answered, not that it is missing.
      if (const std::optional<int> refusal = notification_handle_refusal()) {
        hibrix::show_error("the daemon answers, but refused a notification handle: it answered " +
                           std::to_string(*refusal) +
                           (*refusal == -24 ? " (no handle available: all 32 are taken)" : ""));
        hibrix::show_hint("end one of the daemon's other clients, then start the demo again");
        return 1;
      }
      hibrix::show_error("no connection to the daemon");
      hibrix::show_hint("start the daemon (pigpiod) first, or run the demo on the simulated board: ./run demo");
      return 1;
    case Daemon::kLost:
      say_lost();
      return 1;
  }

  hibLCD display(39, 1);
  display.set_backlight(true);
  display.write(0, 0, "blink!");

  hibRotaryDial dial_a(hibrix::bcm_t(17), hibrix::bcm_t(27), hibrix::bcm_t(22));
  hibRotaryDial dial_b(hibrix::bcm_t(16), hibrix::bcm_t(20), hibrix::bcm_t(21));

  dial_a.value_changed.connect([](int value) { put_line("Dial A: " + std::to_string(value) + "\n"); });
  dial_b.value_changed.connect([](int value) { put_line("Dial B: " + std::to_string(value) + "\n"); });

  for (;;) {
    if (stop_signals.wait(kWatchInterval) != 0) return 0;  // the locals go, then the connection
    if (ask_daemon() != Daemon::kAnswers) {
      say_lost();
      // Whatever the display and the dials held went with the daemon; closing
      // them would only add one failure line per call.
      std::_Exit(1);
    }
  }
}
