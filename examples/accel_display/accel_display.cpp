// Reads a 3-axis accelerometer (ADXL345 type, bus 1, address 0x53) and
// input 0 of a 10-bit converter (MCP3008 type, chip enable 0 of the main
// SPI) with the daemon's C client library and shows both on the character
// display at address 0x27 (39) of bus 1 with hibLCD. A line goes to the
// console whenever a reading changes. It runs until it is stopped; without a
// daemon, or when the daemon goes or stops answering, it ends with one line
// and status 1, as the other examples do.
//
//   row 0   X +0.50 Y -1.00
//   row 1   Z +2.00 A0 2.50V
//
// The right half of row 1 is the second sensor's: its text comes from
// second_sensor_text() below. A reading of 10 g or more drops the blank
// after its letter, so that it still fits.
//
// Build it from this directory, against the installed library:
//   cmake -S . -B build && cmake --build build
// and run it from here (the simulator's files are beside it):
// On the board:        ./build/hibrix-accel-display     (stop it with Ctrl-C)
// On the simulator:    pigpiod-sim --board accel_display.board --script accel_display.script -- ./build/hibrix-accel-display
//
// Built with the whole project, the program is
// build/examples/accel_display/hibrix-accel-display.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "hibdaemonwatch.h"
#include "hiblcd.h"
#include "mcp3008_converter.h"
#include "pigpiod_calls.h"

namespace {

constexpr unsigned kBus = 1;
constexpr unsigned kDisplayAddress = 0x27;
constexpr auto kReadEvery = std::chrono::milliseconds(50);

// ---- the accelerometer ---------------------------------------------------------

constexpr unsigned kAccelAddress = 0x53;
constexpr int kDeviceId = 0xE5;
enum AccelRegister : unsigned { kDevId = 0x00, kPowerCtl = 0x2D, kDataFormat = 0x31, kDataX0 = 0x32 };
constexpr unsigned kMeasure = 0x08;
constexpr unsigned kFullResolution16g = 0x0B;  // 3.9 mg a step over ±16 g
constexpr double kGPerStep = 1.0 / 256;

struct Acceleration {
  double x = 0, y = 0, z = 0;
};

class Accelerometer {
 public:
  explicit Accelerometer(int pi) : pi_(pi) {}
  ~Accelerometer() {
    if (handle_ >= 0) i2c_close(pi_, unsigned(handle_));
  }

  // Opens the chip, checks its id and starts it measuring; false with the
  // reason in `error`.
  bool start(std::string& error) {
    handle_ = i2c_open(pi_, kBus, kAccelAddress, 0);
    if (handle_ < 0) return fail("cannot open it", handle_, error);
    const int id = i2c_read_byte_data(pi_, unsigned(handle_), kDevId);
    if (id < 0) return fail("it does not answer", id, error);
    if (id != kDeviceId) {
      char text[64];
      std::snprintf(text, sizeof text, "its id is 0x%02X, not 0x%02X", unsigned(id), unsigned(kDeviceId));
      error = text;
      return false;
    }
    int result = i2c_write_byte_data(pi_, unsigned(handle_), kDataFormat, kFullResolution16g);
    if (result == 0) result = i2c_write_byte_data(pi_, unsigned(handle_), kPowerCtl, kMeasure);
    return result == 0 || fail("it cannot be set up", result, error);
  }

  // All three axes from one read of the six data registers.
  bool read(Acceleration& g) const {
    char data[6];
    if (i2c_read_i2c_block_data(pi_, unsigned(handle_), kDataX0, data, 6) != 6) return false;
    auto axis = [&](int i) {
      return int16_t(uint16_t(uint8_t(data[2 * i])) | uint16_t(uint8_t(data[2 * i + 1])) << 8) * kGPerStep;
    };
    g = {axis(0), axis(1), axis(2)};
    return true;
  }

 private:
  static bool fail(const std::string& what, int code, std::string& error) {
    error = what + " (" + pigpio_error(code) + ")";
    return false;
  }

  int pi_;
  int handle_ = -1;
};

// ---- a second sensor -------------------------------------------------------------

constexpr unsigned kConverterChipEnable = 0;
constexpr unsigned kConverterInput = 0;

// The text for the right half of row 1 (at most 8 characters): the
// converter's input, e.g. "A0 1.65V". False when the converter cannot be read.
bool second_sensor_text(const Mcp3008Converter& converter, std::string& text) {
  double volts = 0;
  if (!converter.read_volts(kConverterInput, volts)) return false;
  char shown[16];
  std::snprintf(shown, sizeof shown, "A%u %.2fV", kConverterInput, volts);
  text = shown;
  return true;
}

// ---- the display and the console -------------------------------------------------

std::string padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string format(const char* pattern, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

void show(hibLCD& display, const Acceleration& g, const std::string& second) {
  display.write(0, 0, padded(format("X%+6.2f Y%+6.2f", g.x, g.y), 16));
  display.write(1, 0, padded(format("Z%+6.2f", g.z), 8) + padded(second, 8));
}

std::string console_line(const Acceleration& g, const std::string& second) {
  std::string line = format("x %+.2f g, y %+.2f g", g.x, g.y) + format(", z %+.2f g", g.z);
  if (!second.empty()) line += ", " + second;
  return line + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Without a daemon, or when it goes or stops answering, this ends the
  // program with one line (and a hint) and status 1, whichever connection
  // was talking to it: the watch asks over the library's own.
  hibDaemonWatch daemon("start the daemon (pigpiod) first, or run this on the simulated board: "
                        "pigpiod-sim --board accel_display.board --script accel_display.script -- " +
                        std::string(argc > 0 ? argv[0] : "./hibrix-accel-display"));
  daemon.check();

  // The reads' own connection.
  const int pi = pigpio_start(nullptr, nullptr);
  if (pi < 0) {
    std::cerr << "accel-display: the daemon gave the reads no connection of their own (" << pigpio_error(pi) << ")\n";
    return 1;
  }
  int status = 0;
  {
    Accelerometer accelerometer(pi);
    Mcp3008Converter converter(pi, kConverterChipEnable);
    std::string error;
    if (!accelerometer.start(error)) {
      std::cerr << "accel-display: the accelerometer at 0x53 on bus 1: " << error << "\n";
      status = 1;
    } else if (!converter.start(error)) {
      std::cerr << "accel-display: the converter on chip enable 0 of the main SPI: " << error << "\n";
      status = 1;
    } else {
      hibLCD display(kDisplayAddress, kBus);
      std::cout << "accel-display: accelerometer 0x53 and display 0x27 on bus 1, converter on SPI CE0\n"
                << std::flush;
      std::string last;
      for (;;) {
        Acceleration g;
        if (!accelerometer.read(g)) {
          daemon.check();  // a daemon gone ends the program here, with its own line
          std::cerr << "accel-display: the accelerometer stopped answering\n";
          status = 1;
          break;
        }
        std::string second;
        if (!second_sensor_text(converter, second)) {
          daemon.check();
          std::cerr << "accel-display: the converter stopped answering\n";
          status = 1;
          break;
        }
        const std::string line = console_line(g, second);
        if (line != last) {
          show(display, g, second);  // first, so the display shows what the console says
          std::cout << line << std::flush;
          last = line;
        }
        std::this_thread::sleep_for(kReadEvery);
      }
    }
  }
  pigpio_stop(pi);
  return status;
}
