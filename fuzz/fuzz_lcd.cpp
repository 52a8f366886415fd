// The character display behind its I2C expander: the input is a stream of
// write transactions of expander bytes with pauses between them, played into
// an expander and a controller wired the way the display model wires them,
// and the display is drawn as text, as a framed box and as a PNG picture.
//
// Input: one byte of set-up (panel size, wiring, bus timing; with both top
// bits set, the picture at the end, which costs far more than all the rest),
// then records of one header byte and its data. The header's low five bits are the number of
// bytes in the transaction; its top three bits pick the pause before it, from
// none up to longer than the controller's power-on time. A record of no bytes
// draws the display instead, or with the longest pause powers it off and on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "pigsim/hd44780.hpp"
#include "pigsim/lcd_model.hpp"
#include "pigsim/lcd_render.hpp"
#include "pigsim/pcf8574.hpp"

namespace {

using pigd::sim::LcdFrame;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_lcd: %s\n", what);
  std::abort();
}

// The panels a user can place, and a few that only the C++ interface makes.
constexpr pigd::sim::LcdSize kPanels[8] = {{16, 2}, {20, 4}, {16, 1}, {8, 2}, {40, 2}, {40, 4}, {1, 1}, {24, 3}};
// Valid expander wirings: RS, R/W, E, backlight, D4 (D5-D7 above it).
constexpr pigd::sim::LcdWiring kWirings[4] = {{0, 1, 2, 3, 4}, {4, 5, 6, 7, 0}, {6, 5, 4, 7, 0}, {1, 2, 3, 0, 4}};
// Pauses around the controller's execution and wake-up times, in µs.
constexpr uint64_t kPausesUs[8] = {0, 10, 40, 100, 200, 1600, 4200, 41000};

bool line(uint8_t lines, unsigned bit) { return (lines >> bit) & 1; }

// The pictures go to one regular file of this process's, rewritten each time:
// the simulator writes pictures only to regular files, so not to /dev/null.
// Its name is removed at once and the file reached through the open
// descriptor, so nothing is left behind however the fuzzer ends.
const std::string& picture_path() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_lcd.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) fail("no file for the picture");
    unlink(name);
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void draw(const pigd::sim::Hd44780& controller, const pigd::sim::Pcf8574& expander, const pigd::sim::LcdWiring& wiring,
          pigd::sim::LcdSize panel, bool picture) {
  LcdFrame frame = controller.frame(panel.columns, panel.rows);
  frame.backlight = line(expander.lines(), wiring.backlight);
  if (frame.codes.size() != size_t(panel.columns) * panel.rows) fail("frame has the wrong number of cells");
  if ((frame.cursor_row < 0) != (frame.cursor_col < 0)) fail("cursor half on the glass");
  if (frame.cursor_row >= int(panel.rows) || frame.cursor_col >= int(panel.columns)) fail("cursor off the glass");

  const std::vector<std::string> rows = pigd::sim::frame_text(frame);
  if (rows.size() != panel.rows) fail("text has the wrong number of rows");
  for (const std::string& row : rows) {
    if (row.size() != panel.columns) fail("text row has the wrong length");
  }
  const std::string box = pigd::sim::frame_box(frame, "caption");
  if (box.empty() || box.back() != '\n') fail("box does not end its last line");

  std::string error;
  if (picture && !pigd::sim::write_frame_png(frame, picture_path(), error)) fail("picture could not be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const pigd::sim::LcdSize panel = kPanels[data[0] & 0x07];
  const pigd::sim::LcdWiring wiring = kWirings[(data[0] >> 3) & 0x03];
  const bool bus_timing = data[0] & 0x20;
  const bool picture = (data[0] & 0xC0) == 0xC0;
  std::string error;
  if (!wiring.valid(error)) fail("a wiring of the table is invalid");

  uint64_t now_us = 0;
  pigd::sim::Pcf8574 expander;
  pigd::sim::Hd44780 controller(now_us);
  const pigd::sim::Pcf8574::Output to_controller = [&](uint64_t time, uint8_t lines) {
    controller.set_pins(time, line(lines, wiring.rs), line(lines, wiring.rw), line(lines, wiring.e),
                        uint8_t((lines >> wiring.d4) & 0x0F));
  };

  int drawings = 0;
  size_t at = 1;
  while (at < size) {
    const uint8_t header = data[at++];
    const size_t count = std::min<size_t>(header & 0x1F, size - at);
    const unsigned pause = header >> 5;
    if (count == 0) {
      if (pause == 7) {
        now_us += kPausesUs[pause];
        expander.power_on();
        controller.power_on(now_us);
      } else if (drawings++ < 4) {
        draw(controller, expander, wiring, panel, false);
      }
      continue;
    }
    // The transaction ends after its bytes have crossed the bus.
    now_us += kPausesUs[pause] + (bus_timing ? (count + 1) * pigd::sim::Pcf8574::kByteUs : 0);
    expander.write(data + at, count, now_us, bus_timing, to_controller);
    if (expander.lines() != data[at + count - 1]) fail("expander does not show the last byte");
    at += count;
  }
  draw(controller, expander, wiring, panel, picture);
  return 0;
}
