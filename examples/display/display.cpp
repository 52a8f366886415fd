// A 16x2 character display on I2C, behind an 8-bit port expander (PCF8574 type).
//
// Wiring: the expander's SDA to GPIO 2 (header pin 3), SCL to GPIO 3 (pin 5),
// VCC to 5 V, GND to ground; I2C switched on (raspi-config, Interfaces). The
// expander's address is 39 (0x27), or 63 (0x3F) on some boards: `i2cdetect
// -y 1` shows it. The expander's lines go P0 RS, P1 R/W, P2 E, P3 backlight,
// P4-P7 D4-D7, as on the common backpacks.
//
// The constructor opens the device and initialises the display: backlight
// on, display cleared, cursor at row 0, column 0 and hidden. write(row, col,
// text) puts the text there; nothing wraps at the end of a row. The
// destructor clears the display and switches the backlight off, so this
// program keeps running to keep its text shown.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/display         (stop it with Ctrl-C)
// On the simulator:    pigpiod-sim --board display.board --script display.script -- ./build/display
//
// Built with the whole project, the program is build/examples/display/display.
#include <iostream>
#include <string>

#include <hibdaemonwatch.h>
#include <hiblcd.h>
#include <libhibrix.h>

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board display.board --script display.script -- " +
                        std::string(argc > 0 ? argv[0] : "./display"));
  daemon.check();

  hibLCD display(39, 1);  // address 39 on I2C bus 1

  display.write(0, 0, "Hello, Pi!");
  for (int i = 1; i <= 3; ++i) {
    display.write(1, 0, "count: " + std::to_string(i));
    hibrix::delay_millis(200);
  }
  std::cout << "written" << std::endl;
  hibrix::wait_loop();
}
