// The simulated display on its own: expander bytes played at chosen board
// times into the model, and what the controller makes of them — the wake-up,
// its busy times, entry modes and shifts, the memory layouts of 16x2 and 20x4
// panels, and the pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "pigsim/lcd_model.hpp"
#include "pigsim/pcf8574.hpp"
#include "pigsim/png_writer.hpp"

namespace {

using Rows = std::vector<std::string>;

// Plays transfers into a display as a program on a 100 kHz bus would send
// them: four bytes per instruction or character (the nibbles latched 180 us
// apart), `gap_us` from the previous latch to the next one.
struct Panel {
  static constexpr uint64_t kGapUs = 300;  // a transfer's lead-in and a quick round trip

  // The model takes the constructor's `wiring` argument, which hides the member of that name,
  // still uninitialised at that point. The clock starts 100 ms past the board's time, so a test's
  // first byte comes after the power-on time.
  explicit Panel(pigd::sim::LcdSize size = {}, pigd::sim::LcdWiring wiring = {})
      : model(board, 1, 39, size, wiring), wiring(wiring), time(board.system().now_us() + 100000) {}

  // Declared before `model`, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  pigd::sim::Board board;
  pigd::sim::LcdModel model;
  pigd::sim::LcdWiring wiring;
  uint64_t time;  // board time of the last latch
  // Goes out as a bit of the transfer bytes, so a change reaches the display with the next
  // transfer.
  bool backlight = true;
  bool bus_timing = true;

  // Places the nibble on four consecutive expander bits from `wiring.d4` up and adds the control
  // bits. A line that is off stays 0 in the byte.
  uint8_t lines(uint8_t nibble, bool rs, bool e) const {
    return uint8_t(nibble << wiring.d4 | (rs ? 1 << wiring.rs : 0) | (e ? 1 << wiring.e : 0) |
                   (backlight ? 1 << wiring.backlight : 0));
  }

  // Sends the high nibble first, each nibble as a byte with E high and then one with E low, since
  // the controller latches on E's falling edge. 0x28 goes out as 2, 2, 8, 8. With a gap of 300 us
  // the high nibble latches 300 us after the previous latch and the low one at 480 us, which is
  // what `time` then holds.
  void send(uint8_t code, bool rs, uint64_t gap_us = kGapUs) {
    const uint8_t high = code >> 4, low = code & 0x0F;
    const std::vector<uint8_t> bytes = {lines(high, rs, true), lines(high, rs, false), lines(low, rs, true),
                                        lines(low, rs, false)};
    // With bus timing the high nibble latches 180 us before the transfer ends.
    time += gap_us + (bus_timing ? 2 * pigd::sim::Pcf8574::kByteUs : 0);
    model.feed(bytes, time, bus_timing);
  }
  void inst(uint8_t code, uint64_t gap_us = kGapUs) { send(code, false, gap_us); }
  void data(uint8_t code, uint64_t gap_us = kGapUs) { send(code, true, gap_us); }
  // The first character has its own gap, so that text can wait out a slow instruction such as
  // clear. The cast keeps codes from 0x80 up from turning negative.
  void text(const std::string& s, uint64_t first_gap_us = kGapUs) {
    for (size_t i = 0; i < s.size(); ++i) data(uint8_t(s[i]), i == 0 ? first_gap_us : kGapUs);
  }
  // Adds to the gap of the next transfer: after `pause(2000)` a default instruction's first nibble
  // latches 2300 us after the previous latch.
  void pause(uint64_t us) { time += us; }

  // The library's initialisation with its pauses; `function_set` is step 5.
  void init(uint8_t function_set = 0x28) {
    // The controller wakes in 8-bit mode, where each nibble counts as a whole instruction. The
    // second 3 follows the first by 180 us, inside its wake-up time, and is the one repeat a clean
    // start shows.
    inst(0x33);
    pause(5000);
    // Nibble 3 completes the wake-up and nibble 2 switches to 4-bit mode. From here on two nibbles
    // make one instruction, so a lost nibble 2 would leave the rest misread.
    inst(0x32);
    pause(200);
    inst(0x06);
    inst(0x0C);
    inst(function_set);
    inst(0x01);
    // Clear keeps the controller busy for more than 1 ms, far beyond the default gap, so without
    // this pause the next instruction would be dropped.
    pause(2000);
    inst(0x80);
  }

  Rows rows() const { return model.text(); }
  std::string row(unsigned r) const { return model.text().at(r); }
};

// `s` must not be longer than `width`, because the subtraction is unsigned and would wrap round to
// a huge count.
std::string padded(const std::string& s, size_t width = 16) { return s + std::string(width - s.size(), ' '); }

TEST(LcdWakeUp, OnlyThePacedSequenceReachesFourBitModeWithNothingDropped) {
  struct Case {
    const char* what;
    std::function<void(Panel&)> play;
    bool four_bit;
    uint64_t dropped, repeats;
  };
  const std::vector<Case> cases = {
      {"the library's sequence", [](Panel& p) { p.init(); }, true, 0, 1},
      // 0x33 is then one 4-bit function set: the first wake-up step, no repeat.
      {"again from 4-bit mode", [](Panel& p) { p.init(), p.pause(10000), p.init(); }, true, 0, 1},
      // The 0x32 write's nibble 3 is another repeat, its nibble 2 comes inside the wake-up time.
      {"no pause after the first wake-up write",
       [](Panel& p) {
         p.inst(0x33);
         // Nibble 3 latches 300 us after the previous one and nibble 2 another 180 us later. With
         // the 2 dropped, the controller stays in 8-bit mode.
         p.inst(0x32);
       },
       false, 1, 2},
      // Without bus time the 0x32 write's two nibbles arrive at once.
      {"no bus timing",
       [](Panel& p) {
         p.bus_timing = false;
         p.inst(0x33);
         // The wake-up time is fully waited out here, so the drop that follows comes from the
         // missing bus pace alone.
         p.pause(5000);
         p.inst(0x32);
       },
       false, 1, 1},
      {"inside the power-on time",
       [](Panel& p) {
         // Pulls the clock back from the constructor's 100 ms to 10 ms. The nibbles latch at 10.30
         // and 10.48 ms, and both are dropped without counting as wake-up steps.
         p.time = p.board.system().now_us() + 10000;
         p.inst(0x33);
       },
       false, 2, 0},
  };
  for (const Case& c : cases) {
    Panel panel;
    c.play(panel);
    const pigd::sim::Hd44780 controller = panel.model.controller();
    EXPECT_EQ(controller.four_bit(), c.four_bit) << c.what;
    EXPECT_EQ(controller.dropped(), c.dropped) << c.what;
    EXPECT_EQ(controller.wake_up_repeats(), c.repeats) << c.what;
  }
}

TEST(LcdBusy, WhatArrivesBeforeAnInstructionHasFinishedIsDropped) {
  struct Case {
    const char* what;
    std::function<void(Panel&)> first;
    uint64_t gap_us;
    bool lost;
  };
  const std::vector<Case> cases = {
      {"1 ms after a clear", [](Panel& p) { p.inst(0x01); }, 1000, true},
      {"1.6 ms after a clear", [](Panel& p) { p.inst(0x01); }, 1600, false},
      {"1 ms after return home", [](Panel& p) { p.inst(0x02); }, 1000, true},
      {"30 us after a character", [](Panel& p) { p.data('a'); }, 30, true},
      {"40 us after a character", [](Panel& p) { p.data('a'); }, 40, false},
      {"30 us after display on", [](Panel& p) { p.inst(0x0C); }, 30, true},
  };
  for (const Case& c : cases) {
    Panel panel;
    panel.init();
    // Starts at column 10 so that 'x' lands in a visible column whatever ran before it: 0 after a
    // clear or return home, 11 after a character, 10 after display on. Hence the search over the
    // whole row below.
    panel.inst(0x80 | 10);
    c.first(panel);
    panel.data('x', c.gap_us);
    // Asks for some loss, not a count, because the two nibbles can fare differently: 30 us after a
    // character the high one is early, while the low one latches at 210 us.
    EXPECT_EQ(panel.model.dropped() > 0, c.lost) << c.what;
    EXPECT_EQ(panel.row(0).find('x') != std::string::npos, !c.lost) << c.what;
  }
}

TEST(LcdEntry, EntryModesCursorAndDisplayShifts) {
  struct Case {
    const char* what;
    std::function<void(Panel&)> play;
    std::string row0;
  };
  // Decrement writes a, b, c at addresses 5, 4, 3, which reads "cba" from column 3. Shift on entry
  // starts at address 16, just right of the window; two characters move the window by two, so X at
  // 16 shows in column 14 and Y at 17 in column 15.
  const std::vector<Case> cases = {
      {"increment", [](Panel& p) { p.text("abc"); }, "abc"},
      {"decrement", [](Panel& p) { p.inst(0x04), p.inst(0x85), p.text("abc"); }, "   cba"},
      {"shift on entry", [](Panel& p) { p.inst(0x07), p.inst(0x90), p.text("XY"); }, "              XY"},
      {"cursor right", [](Panel& p) { p.text("a"), p.inst(0x14), p.text("b"); }, "a b"},
      {"cursor left", [](Panel& p) { p.text("abc"), p.inst(0x10), p.text("X"); }, "abX"},
      {"display left", [](Panel& p) { p.text("abc"), p.inst(0x18); }, "bc"},
      {"display right", [](Panel& p) { p.text("abc"), p.inst(0x1C); }, " abc"},
      {"return home undoes the shift",
       [](Panel& p) { p.text("abc"), p.inst(0x18), p.inst(0x02), p.text("Z", 2000); }, "Zbc"},
      {"clear", [](Panel& p) { p.text("abc"), p.inst(0x01), p.text("d", 2000); }, "d"},
  };
  for (const Case& c : cases) {
    Panel panel;
    panel.init();
    c.play(panel);
    EXPECT_EQ(panel.row(0), padded(c.row0)) << c.what;
    // Rules out a row that looks right although a byte was lost on the way.
    EXPECT_EQ(panel.model.dropped(), 0u) << c.what;
  }
}

TEST(LcdLayout, TwoLineAddressesOnA16x2Panel) {
  Panel panel;
  panel.init();
  panel.text(std::string(40, '-') + "!");  // 0x27 is followed by 0x40
  // A line holds 40 addresses and the panel shows 16 of them, so 24 of the dashes lie out of
  // sight.
  EXPECT_EQ(panel.rows(), (Rows{std::string(16, '-'), padded("!")}));

  panel.inst(0xE7);  // 0x67, the last address, is followed by 0x00
  panel.text("yz");
  // 'y' went to 0x67, a column out of sight, and 'z' to 0x00, over the first dash.
  EXPECT_EQ(panel.row(0), "z" + std::string(15, '-'));
  EXPECT_EQ(panel.model.controller().address_counter(), 0x01);
}

TEST(LcdLayout, RowsOfA20x4PanelAndLineOneRunningOnIntoRowTwo) {
  Panel panel({20, 4});
  panel.init();
  // The addresses are 0x40, 0x14, 0x54 and 0x00, written out of row order so that the address and
  // not the sequence decides the row. Naming `std::pair` in the first element gives the list its
  // type.
  for (auto [address, text] : {std::pair{0xC0, "r1"}, {0x94, "r2"}, {0xD4, "r3"}, {0x80, "r0"}}) {
    panel.inst(uint8_t(address));
    panel.text(text);
  }
  EXPECT_EQ(panel.rows(), (Rows{padded("r0", 20), padded("r1", 20), padded("r2", 20), padded("r3", 20)}));

  panel.inst(0x80);
  // The 20 '=' fill 0x00 to 0x13, so 'm' goes to 0x14, where row 2 begins.
  panel.text(std::string(20, '=') + "more");
  EXPECT_EQ(panel.row(0), std::string(20, '='));
  EXPECT_EQ(panel.row(2), padded("more", 20));
}

TEST(LcdLayout, OneLineModeLeavesTheSecondRowDark) {
  Panel panel;
  panel.init(0x20);
  panel.inst(0xC0);  // 0x40 is an address of the single line, not row 1
  // These characters sit at positions 64 to 69 of the one line, far right of the 16 visible
  // columns.
  panel.text("hidden");
  panel.inst(0x80);
  panel.text("shown");
  EXPECT_EQ(panel.rows(), (Rows{padded("shown"), padded("")}));
  EXPECT_FALSE(panel.model.controller().two_lines());
}

TEST(LcdMemory, CharacterGeneratorWritesStayOutOfTheDisplay) {
  Panel panel;
  panel.init();
  // A glyph takes eight bytes, so glyph 1 starts at 8; the three rows below go to addresses 8, 9
  // and 10.
  panel.inst(0x40 | 8);  // glyph 1, first row
  for (uint8_t row : {0x1F, 0x11, 0x1F}) panel.data(row);
  // Setting a display address sends the following data back to display memory instead of the next
  // glyph row.
  panel.inst(0x80);
  panel.data(0x01);
  panel.data(0xFF);
  // The text form shows '?' for both codes, while the frame below still holds the code itself.
  EXPECT_EQ(panel.row(0), padded("??"));
  const pigd::sim::LcdFrame frame = panel.model.frame();
  EXPECT_EQ(frame.cgram[8], 0x1F);
  EXPECT_EQ(frame.cgram[9], 0x11);
  EXPECT_EQ(frame.at(0, 0), 0x01);
}

TEST(LcdWiring, AnotherWiringOfTheExpanderWorksTheSame) {
  // The control lines take bits 4 to 7 and the data nibble bits 0 to 3.
  const pigd::sim::LcdWiring reversed{7, 6, 5, 4, 0};
  Panel panel({}, reversed);
  panel.init();
  panel.text("wired");
  EXPECT_EQ(panel.row(0), padded("wired"));
  EXPECT_TRUE(panel.model.backlight());
  EXPECT_EQ(panel.model.dropped(), 0u);
}

TEST(LcdRender, BoxShowsTheBacklightAndTheDisplaySwitch) {
  Panel panel;
  panel.init();
  panel.text("blink!");
  EXPECT_EQ(panel.model.render_box(),
            "##################\n"
            "#blink!          #\n"
            "#                #\n"
            "##################\n"
            "backlight on, 0 dropped\n");

  panel.backlight = false;
  // Sent for its backlight bit: the box changes its frame from '#' to lines while the text stays.
  panel.inst(0x80);
  EXPECT_FALSE(panel.model.backlight());
  EXPECT_EQ(panel.model.render_box(),
            "+----------------+\n"
            "|blink!          |\n"
            "|                |\n"
            "+----------------+\n"
            "backlight off, 0 dropped\n");

  panel.inst(0x08);
  EXPECT_EQ(panel.rows(), (Rows{padded(""), padded("")}));
  EXPECT_NE(panel.model.render_box().find("backlight off, display off, 0 dropped"), std::string::npos);
  EXPECT_EQ(panel.model.status(), "[                ] [                ] backlight off, display off, 0 dropped");
}

// Reads four bytes, most significant first; `at + 3` must be inside the vector. 00 00 01 9C gives
// 412. The casts keep a top byte of 0x80 or more from overflowing a signed int.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct DecodedPng {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> raw;  // filter byte + RGB per row
  // Each row takes `width * 3 + 1` bytes, the extra one being the filter byte. At a width of 412
  // that is 1237, so pixel (0, 1) starts at 1237 + 1 = 1238.
  uint32_t pixel(unsigned x, unsigned y) const {
    const size_t at = size_t(y) * (width * 3 + 1) + 1 + size_t(x) * 3;
    return uint32_t(raw[at]) << 16 | uint32_t(raw[at + 1]) << 8 | raw[at + 2];
  }
};

// Reads back what the encoder writes: every chunk's CRC, the stored deflate
// blocks and the zlib checksum.
DecodedPng decode_png(const std::string& path) {
  DecodedPng png;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_GE(b.size(), 8u);
  // Returns an empty picture on a bad signature, so callers must check `raw` before they ask for
  // pixels.
  if (b.size() < 8 || !std::equal(signature.begin(), signature.end(), b.begin())) return png;
  std::vector<uint8_t> zlib;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes on top of
  // the data.
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = be32(b, at);
    const std::string type(b.begin() + long(at + 4), b.begin() + long(at + 8));
    // The CRC covers the type and the data but not the length field.
    EXPECT_EQ(pigd::sim::crc32(&b[at + 4], length + 4), be32(b, at + 8 + length)) << type;
    if (type == "IHDR") png.width = be32(b, at + 8), png.height = be32(b, at + 12);
    // The zlib stream may be split over several IDAT chunks, so their data is joined before it is
    // unpacked.
    if (type == "IDAT") zlib.insert(zlib.end(), b.begin() + long(at + 8), b.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  // Skips the two-byte zlib header. A stored block has five bytes ahead of its data: the flags,
  // the length, low byte first, and the length's complement.
  for (size_t at = 2; at + 5 <= zlib.size();) {
    const bool last = zlib[at] & 1;
    const size_t n = zlib[at + 1] | zlib[at + 2] << 8;
    EXPECT_EQ(n ^ 0xFFFF, size_t(zlib[at + 3] | zlib[at + 4] << 8));
    png.raw.insert(png.raw.end(), zlib.begin() + long(at + 5), zlib.begin() + long(at + 5 + n));
    at += 5 + n;
    if (last) {
      // Past the final block `at` points to the Adler-32, which covers the unpacked bytes and is
      // stored high byte first.
      EXPECT_EQ(pigd::sim::adler32(png.raw.data(), png.raw.size()), be32(zlib, at));
      break;
    }
  }
  EXPECT_EQ(png.raw.size(), size_t(png.height) * (png.width * 3 + 1));
  return png;
}

unsigned brightness(uint32_t rgb) { return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF); }

// `decode_png` checks files with these same two functions, so fixed values are needed to show a
// mistake in the functions themselves.
TEST(LcdRender, ChecksumsMatchTheirStandardCheckValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(pigd::sim::crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  const std::string word = "Wikipedia";
  EXPECT_EQ(pigd::sim::adler32(reinterpret_cast<const uint8_t*>(word.data()), word.size()), 0x11E60398u);
}

TEST(LcdRender, PngShowsTheDotsOfEachCharacterAndTheBacklight) {
  Panel panel;
  panel.init();
  panel.text("A");
  const std::string lit_path = testing::TempDir() + "lcd_lit.png";
  const std::string dark_path = testing::TempDir() + "lcd_dark.png";
  std::string error;
  ASSERT_TRUE(panel.model.write_png(lit_path, error)) << error;
  panel.backlight = false;
  panel.inst(0x80);
  ASSERT_TRUE(panel.model.write_png(dark_path, error)) << error;

  const DecodedPng lit = decode_png(lit_path);
  const DecodedPng dark = decode_png(dark_path);
  // 4 pixels a dot; a 4-dot margin; cells 6 dots wide and 9 high with the gap.
  EXPECT_EQ(lit.width, (2 * 4 + 16 * 6 - 1) * 4u);
  // The last cell's gap is not drawn, hence the -1: (8 + 18 - 1) * 4 = 100 pixels, and 412 for the
  // width.
  EXPECT_EQ(lit.height, (2 * 4 + 2 * 9 - 1) * 4u);
  ASSERT_FALSE(lit.raw.empty());
  // Samples one pixel in from the dot's corner. Column 1, dot 2, row 0 is pixel ((4 + 6 + 2) * 4 +
  // 1, 4 * 4 + 1) = (49, 17).
  auto dot = [](const DecodedPng& png, unsigned col, unsigned dx, unsigned dy) {
    return png.pixel((4 + col * 6 + dx) * 4 + 1, (4 + dy) * 4 + 1);
  };
  // The top row of "A" is .###. ; the cell next to it is blank.
  EXPECT_LT(brightness(dot(lit, 0, 2, 0)), brightness(dot(lit, 0, 0, 0)));
  EXPECT_EQ(dot(lit, 1, 2, 0), dot(lit, 0, 0, 0));
  EXPECT_LT(brightness(dark.pixel(0, 0)), brightness(lit.pixel(0, 0))) << "backlight off is darker";

  std::remove(lit_path.c_str());
  std::remove(dark_path.c_str());
  EXPECT_FALSE(panel.model.write_png("/nonexistent-directory/lcd.png", error));
  EXPECT_NE(error.find("/nonexistent-directory/lcd.png"), std::string::npos) << error;
}

TEST(LcdBoardLine, ArgumentsMakeADisplayOrSayWhatIsWrong) {
  pigd::sim::Board board;
  std::string error;
  auto small = pigd::sim::make_device(board, "lcd", {"1", "39", "16x2"}, error);
  ASSERT_NE(small, nullptr) << error;
  EXPECT_EQ(small->kind(), "lcd");
  EXPECT_TRUE(board.i2c().i2c_bus_timing()) << "a display needs the bus's pace";

  auto large = pigd::sim::make_device(board, "lcd", {"1", "0x3F", "wiring=0,1,2,3,4", "20x4"}, error);
  ASSERT_NE(large, nullptr) << error;
  auto* model = dynamic_cast<pigd::sim::LcdModel*>(large.get());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->address(), 0x3Fu);
  EXPECT_EQ(model->size().columns, 20u);
  EXPECT_EQ(model->size().rows, 4u);

  // 128 and 0x80 are past the 7-bit address range. A last wiring value of 5 would put the nibble
  // on bits 5 to 8 of an 8-bit port, and 0,0 puts two lines on one bit.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"1"},
      {"x", "39"},
      {"1", "128"},
      {"1", "0x80"},
      {"1", "0x"},
      {"1", "39", "17x3"},
      {"1", "39", "16x2", "16x2"},
      {"1", "39", "wiring=0,1,2,3,5"},
      {"1", "39", "wiring=0,0,2,3,4"},
      {"1", "39", "wiring=0,1,2"},
      {"1", "39", "wiring=0,1,2,3,4,5"},
      {"1", "39", "16x2", "wiring=0,1,2,3,4", "more"},
  };
  for (const auto& args : bad) {
    // A fresh string for each case, so an earlier message cannot pass for this one's.
    std::string message;
    EXPECT_EQ(pigd::sim::make_device(board, "lcd", args, message), nullptr) << ::testing::PrintToString(args);
    EXPECT_FALSE(message.empty()) << ::testing::PrintToString(args);
  }
}

TEST(LcdVerbs, ShowPrintsTheBoxAndPngWritesAFile) {
  Panel panel;
  panel.init();
  panel.text("hi");

  hibtest::CaptureStdout out;
  // `perform` returns an empty string on success and a message otherwise; the box itself goes to
  // standard output.
  EXPECT_EQ(panel.model.perform("show", {}), "");
  EXPECT_EQ(out.text(), panel.model.render_box());

  const std::string path = testing::TempDir() + "lcd_verb.png";
  EXPECT_EQ(panel.model.perform("png", {path}), "");
  EXPECT_TRUE(std::ifstream(path).good());
  std::remove(path.c_str());

  EXPECT_NE(panel.model.perform("png", {}), "");
  EXPECT_NE(panel.model.perform("show", {"x"}), "");
  EXPECT_NE(panel.model.perform("dance", {}), "");
}

TEST(LcdPower, ABoardResetPowersTheDisplayOffAndOn) {
  Panel panel;
  panel.init();
  panel.text("before");
  panel.board.system().reset();

  // Works on a copy of the controller taken right after the reset, before any further transfer.
  const pigd::sim::Hd44780 controller = panel.model.controller();
  EXPECT_FALSE(controller.four_bit());
  EXPECT_FALSE(controller.display_on());
  EXPECT_TRUE(controller.busy(panel.board.system().now_us())) << "the power-on time starts again";
  EXPECT_EQ(panel.rows(), (Rows{padded(""), padded("")}));
}

}  // namespace
