// The character display through the daemon: the exact expander bytes of every
// operation, the pauses between them, the I2C handle's open and close, a
// failed open, and what the simulated display shows at the end of it.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "command_log.h"
#include "connected_test.h"
#include "hibi2c.h"
#include "hibi2cnode.h"
#include "hiblcd.h"
#include "libhibrix.h"
#include "output_text.h"
#include "pigd/wire_extension.hpp"
#include "pigsim/lcd_model.hpp"
#include "sim_fixture.h"

using hibtest::lines_of;

namespace {

constexpr uint32_t kI2cOpen = hibtest::cmd::kI2co;
constexpr uint32_t kI2cClose = hibtest::cmd::kI2cc;
constexpr uint32_t kI2cWrite = hibtest::cmd::kI2cwd;

using Log = std::vector<std::string>;

// Joins the bytes as two-digit hex with single spaces, so {0x3C, 0x08} gives "3C 08" and an empty
// vector gives "". The four-byte buffer holds the two digits and the terminating NUL.
std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char byte[4];
  for (uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(byte);
  }
  return text;
}

uint32_t ext_word(const std::vector<uint8_t>& ext) {
  return ext.size() < 4 ? ~0u : pigd::wire::ExtensionReader(ext).u32();
}

// The I2C requests the board received: "open BUS ADDRESS FLAGS",
// "write BYTES" and "close HANDLE".
Log i2c_log() {
  // Entries keep the order in which the board recorded them and other commands are skipped, so
  // comparing a whole log checks order and count as well as bytes. Write entries leave the handle
  // out.
  Log log;
  for (const auto& c : hibtest::board().record().commands()) {
    if (c.cmd == kI2cOpen) log.push_back("open " + std::to_string(c.p1) + " " + std::to_string(c.p2) + " " +
                                         std::to_string(ext_word(c.ext)));
    if (c.cmd == kI2cWrite) log.push_back("write " + hex_bytes(c.ext));
    // p1 is unsigned; the cast prints a negative handle as, say, -1 rather than 4294967295.
    if (c.cmd == kI2cClose) log.push_back("close " + std::to_string(int32_t(c.p1)));
  }
  return log;
}

std::vector<pigd::CommandRecord> i2c_writes() { return hibtest::commands_of(kI2cWrite); }

// An instruction goes out as two nibbles, high first, and each nibble as two bytes, with E (0x04)
// set and then cleared. The nibble sits in bits 4 to 7 and 0x08 is the backlight, so 0x06 becomes
// 0C 08 for nibble 0 and 6C 68 for nibble 6.
const Log kInitWrites = {
    "write 3C 38 3C 38",  // 0x33 wake-up
    "write 3C 38 2C 28",  // 0x32 into 4-bit mode
    "write 0C 08 6C 68",  // 0x06 entry mode
    "write 0C 08 CC C8",  // 0x0C display on
    "write 2C 28 8C 88",  // 0x28 function set
    "write 0C 08 1C 18",  // 0x01 clear
    "write 8C 88 0C 08",  // 0x80 cursor home
};

class LcdTest : public hibtest::ConnectedTest {
 protected:
  void SetUp() override {
    ConnectedTest::SetUp();
    display_ = std::make_unique<pigd::sim::LcdModel>(hibtest::board(), 1, 39);
    hibtest::board().record().clear_record();
  }

  void TearDown() override {
    display_.reset();
    // Some tests switch bus timing on or take bus 1 away; undoing both here keeps that from
    // reaching a later test on the same board.
    hibtest::board().i2c().set_i2c_bus_timing(false);
    hibtest::board().i2c().set_buses({1});
  }

  std::unique_ptr<pigd::sim::LcdModel> display_;
};

TEST_F(LcdTest, ConstructionOpensBusOneAddress39ThenSendsTheSevenInitialisationWrites) {
  hibLCD lcd(39, 1);

  Log expected = {"open 1 39 0"};
  expected.insert(expected.end(), kInitWrites.begin(), kInitWrites.end());
  EXPECT_EQ(i2c_log(), expected);
  EXPECT_GE(lcd.i2c.handle, 0);
  // The log text has no handle, so this ties each write to the handle that the open returned.
  for (const auto& write : i2c_writes()) EXPECT_EQ(int32_t(write.p1), lcd.i2c.handle);

  EXPECT_EQ(lcd.rs_mask, 0x01);
  EXPECT_EQ(lcd.en_mask, 0x04);
  EXPECT_EQ(lcd.bl_mask, 0x08);
  EXPECT_EQ(lcd.data_shift, 4);
  EXPECT_EQ(lcd.width, 16);
  EXPECT_TRUE(lcd.backlight);
  // Set-address instructions: 0x80 plus the row's start, which is 0x00, 0x40, 0x14 or 0x54. Row 2
  // starts 20 places after row 0, the layout of a 20-column panel.
  EXPECT_EQ(std::vector<unsigned char>(lcd.row_address, lcd.row_address + 4),
            (std::vector<unsigned char>{0x80, 0xC0, 0x94, 0xD4}));
}

// Lower bounds only: a loaded machine can make any gap longer.
TEST_F(LcdTest, InitialisationWaitsOutPowerOnWakeUpAndClear) {
  hibLCD lcd(39, 1);

  const auto commands = hibtest::board().record().commands();
  ASSERT_FALSE(commands.empty());
  ASSERT_EQ(commands.front().cmd, kI2cOpen);
  const auto writes = i2c_writes();
  ASSERT_EQ(writes.size(), 7u);
  // Unsigned 32-bit subtraction stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32.
  auto gap = [](uint32_t from, uint32_t to) { return uint32_t(to - from); };
  EXPECT_GE(gap(commands.front().tick, writes[0].tick), 40000u) << "power-on time before the first write";
  EXPECT_GE(gap(writes[0].tick, writes[1].tick), 4100u) << "after the first wake-up write";
  EXPECT_GE(gap(writes[1].tick, writes[2].tick), 100u) << "after the second wake-up write";
  EXPECT_GE(gap(writes[5].tick, writes[6].tick), 1520u) << "after the clear";
}

TEST_F(LcdTest, EachOperationSendsExactlyItsBytes) {
  hibLCD lcd(39, 1);
  struct Case {
    const char* what;
    bool backlight;
    std::function<void()> act;
    Log writes;
  };
  // The cursor byte is the row's start plus the column, cut to eight bits: move_to(1, 5) is 0xC0 +
  // 5 = 0xC5, sent as CC C8 5C 58, and move_to(3, 172) is 0xD4 + 172 = 0x180, which leaves 0x80. A
  // row out of range is clamped before that. Characters add RS (0x01), so 'A' (0x41) starts with
  // 4D when lit and 45 when dark.
  const std::vector<Case> cases = {
      {"write('A') lit", true, [&] { lcd.write('A'); }, {"write 4D 49 1D 19"}},
      {"write('A') dark", false, [&] { lcd.write('A'); }, {"write 45 41 15 11"}},
      {"set_backlight(true)", false, [&] { lcd.set_backlight(true); }, {"write 8C 88 0C 08"}},
      {"move_to(1, 5)", true, [&] { lcd.move_to(1, 5); }, {"write CC C8 5C 58"}},
      {"move_to(2, 0)", true, [&] { lcd.move_to(2, 0); }, {"write 9C 98 4C 48"}},
      {"move_to(3, 19)", true, [&] { lcd.move_to(3, 19); }, {"write EC E8 7C 78"}},
      {"move_to(3, 172) wraps to 0x80", true, [&] { lcd.move_to(3, 172); }, {"write 8C 88 0C 08"}},
      {"move_to(1, -64) wraps to 0x80", true, [&] { lcd.move_to(1, -64); }, {"write 8C 88 0C 08"}},
      {"move_to(4, 0) clamps to row 3", true, [&] { lcd.move_to(4, 0); }, {"write DC D8 4C 48"}},
      {"move_to(INT_MAX, 0) clamps to row 3", true, [&] { lcd.move_to(INT_MAX, 0); }, {"write DC D8 4C 48"}},
      {"move_to(-1, 2) clamps to row 0", true, [&] { lcd.move_to(-1, 2); }, {"write 8C 88 2C 28"}},
      {"write(0, 0, \"\")", true, [&] { lcd.write(0, 0, ""); }, {"write 8C 88 0C 08"}},
      {"write(1, 0, \"hi\")",
       true,
       [&] { lcd.write(1, 0, "hi"); },
       {"write CC C8 0C 08", "write 6D 69 8D 89", "write 6D 69 9D 99"}},
      {"a newline is a character code", true, [&] { lcd.write(std::string("a\n")); },
       {"write 6D 69 1D 19", "write 0D 09 AD A9"}},
      {"reset()", true, [&] { lcd.reset(); }, {"write 0C 08 1C 18", "write 84 80 04 00"}},
  };
  for (const Case& c : cases) {
    // The field is set before each case because reset() and set_backlight() change it, and the one
    // display serves the whole table.
    lcd.backlight = c.backlight;
    hibtest::board().record().clear_record();
    c.act();
    EXPECT_EQ(i2c_log(), c.writes) << c.what;
  }
  // This looks at the state after the loop, so it holds only while reset() is the last case.
  EXPECT_FALSE(lcd.backlight) << "reset leaves the backlight off";
}

TEST_F(LcdTest, InitComputesMasksFromBitNumbersAndClosesTheHandleItHeld) {
  hibLCD lcd(39, 1);
  // init replaces the handle, so the old number must be saved to recognise its close.
  const int first_handle = lcd.i2c.handle;
  hibtest::board().record().clear_record();

  // RS on bit 2, E on bit 0, the backlight on bit 8 (no such line), data from bit 4.
  lcd.init(39, 1, 20, true, 2, 1, 0, 8, 4);

  EXPECT_EQ(lcd.rs_mask, 0x04);
  EXPECT_EQ(lcd.en_mask, 0x01);
  EXPECT_EQ(lcd.bl_mask, 0x00);
  EXPECT_EQ(lcd.width, 20);
  const Log log = i2c_log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "close " + std::to_string(first_handle));
  EXPECT_EQ(log[1], "open 1 39 0");
  EXPECT_EQ(log[2], "write 31 30 31 30") << "0x33 with E on bit 0 and no backlight line";
}

TEST_F(LcdTest, DestructionClearsThenSwitchesTheBacklightOffThenClosesOnce) {
  int handle = -1;
  {
    hibLCD lcd(39, 1);
    handle = lcd.i2c.handle;
    // Clearing inside the scope leaves just what the destructor sends at the closing brace.
    hibtest::board().record().clear_record();
  }

  // The clear still carries the backlight bit (0x08); the cursor home goes out without it, and
  // that second write is what turns the light off. Comparing the whole log also rules out a second
  // close.
  EXPECT_EQ(i2c_log(), (Log{"write 0C 08 1C 18", "write 84 80 04 00", "close " + std::to_string(handle)}));
  const auto writes = i2c_writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_GE(uint32_t(writes[1].tick - writes[0].tick), 1520u) << "cursor home waits out the clear";
}

TEST_F(LcdTest, AFailedOpenKeepsItsCodeAndEveryWriteReportsOneError) {
  hibtest::board().i2c().set_buses({0});  // bus 1 does not exist

  hibtest::CaptureStdout during_init;
  // Held by pointer so that the destructor can run inside its own stdout capture further down.
  auto lcd = std::make_unique<hibLCD>(39, 1);
  const std::vector<std::string> init_lines = lines_of(during_init.text());

  const auto commands = hibtest::board().record().commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front().cmd, kI2cOpen);
  EXPECT_LT(lcd->i2c.handle, 0);
  EXPECT_EQ(lcd->i2c.handle, commands.front().result);

  hibtest::CaptureStdout during_write;
  lcd->write("abc");
  const std::vector<std::string> write_lines = lines_of(during_write.text());

  hibtest::CaptureStdout during_destruction;
  lcd.reset();
  const std::vector<std::string> destruction_lines = lines_of(during_destruction.text());

  EXPECT_EQ(init_lines.size(), 8u) << "the open and each of the seven writes";
  EXPECT_EQ(write_lines.size(), 3u) << "one per character";
  EXPECT_EQ(destruction_lines.size(), 3u) << "the clear, the cursor home and the close";
  for (const auto* lines : {&init_lines, &write_lines, &destruction_lines}) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    for (const auto& line : *lines) EXPECT_EQ(line.rfind("Error: ", 0), 0u) << line;
  }
}

TEST_F(LcdTest, AnUnopenedHandleMakesNoDaemonCallAndANodeClosesOnce) {
  {
    hibI2C unopened;
    EXPECT_EQ(unopened.address, 0u);
    EXPECT_EQ(unopened.bus, 1u);
    EXPECT_EQ(unopened.handle, 0);
  }
  // Checked after the scope has ended, so it covers the destructor as well as the constructor.
  EXPECT_EQ(i2c_log(), Log{});

  int handle = -1;
  {
    hibI2CNode node(39, 1);
    handle = node.i2c.handle;
  }
  EXPECT_EQ(i2c_log(), (Log{"open 1 39 0", "close " + std::to_string(handle)}));
}

TEST_F(LcdTest, TheDemosWordShowsOnTheDisplayWithNothingDropped) {
  hibtest::board().i2c().set_i2c_bus_timing(true);
  {
    hibLCD lcd(39, 1);
    lcd.set_backlight(true);
    lcd.write(0, 0, "blink!");

    EXPECT_EQ(display_->text(), (std::vector<std::string>{"blink!          ", "                "}));
    EXPECT_TRUE(display_->backlight());
    EXPECT_EQ(display_->dropped(), 0u);
    const pigd::sim::Hd44780 controller = display_->controller();
    EXPECT_TRUE(controller.four_bit());
    EXPECT_TRUE(controller.two_lines());
    EXPECT_TRUE(controller.display_on());
    EXPECT_FALSE(controller.cursor_on());
    EXPECT_EQ(controller.address_counter(), 6);
  }
  EXPECT_EQ(display_->text(), (std::vector<std::string>{"                ", "                "}));
  EXPECT_FALSE(display_->backlight());
  EXPECT_EQ(display_->dropped(), 0u) << "nothing is lost at destruction either";
}

// A program that re-initialises the display itself with put_inst gets the
// wake-up sequence's pauses as init does, and the display takes every
// instruction after it.
TEST_F(LcdTest, AProgramsOwnWakeUpSequenceGetsItsPausesAndNothingIsDropped) {
  hibtest::board().i2c().set_i2c_bus_timing(true);
  hibLCD lcd(39, 1);
  lcd.write(0, 0, "old");
  hibtest::board().record().clear_record();
  // These go through put_inst alone, with no pause in the test, so the gaps measured below come
  // from the library. The final 0x01 wipes "old", and the write right after it must not be lost.
  for (unsigned char code : {0x33, 0x32, 0x28, 0x0C, 0x06, 0x01}) lcd.put_inst(code);
  lcd.write(1, 0, "new");

  const auto writes = i2c_writes();
  ASSERT_GE(writes.size(), 3u);
  auto gap = [&](size_t i) { return uint32_t(writes[i + 1].tick - writes[i].tick); };
  EXPECT_GE(gap(0), 4100u) << "after the first wake-up write";
  EXPECT_GE(gap(1), 100u) << "after the second wake-up write";
  EXPECT_EQ(display_->text(), (std::vector<std::string>{"                ", "new             "}));
  EXPECT_EQ(display_->dropped(), 0u);
}

// The library's bytes sent raw: with the pause after the clear the move to
// row 1 takes effect; without it (the clear and the move in one transfer, so
// nothing but the bus separates them) the controller is still clearing and
// the move is lost, so the next character lands on row 0.
TEST_F(LcdTest, WithoutThePauseAfterTheClearTheNextInstructionIsLost) {
  hibtest::board().i2c().set_i2c_bus_timing(true);
  const std::vector<uint8_t> clear = {0x0C, 0x08, 0x1C, 0x18};
  const std::vector<uint8_t> to_row_1 = {0xCC, 0xC8, 0x0C, 0x08};
  struct Case {
    bool pause;
    std::vector<std::string> rows;
  };
  for (const Case& c : {Case{true, {"                ", "b               "}},
                        Case{false, {"b               ", "                "}}}) {
    display_.reset();
    display_ = std::make_unique<pigd::sim::LcdModel>(hibtest::board(), 1, 39);
    hibI2C raw(39, 1);
    auto send = [&](std::vector<uint8_t> bytes) {
      raw.i2c_write_device(reinterpret_cast<char*>(bytes.data()), unsigned(bytes.size()));
    };
    auto pause_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    pause_ms(50);
    send({0x3C, 0x38, 0x3C, 0x38});
    pause_ms(5);
    send({0x3C, 0x38, 0x2C, 0x28});
    pause_ms(1);
    send({0x0C, 0x08, 0x6C, 0x68});
    send({0x0C, 0x08, 0xCC, 0xC8});
    send({0x2C, 0x28, 0x8C, 0x88});
    if (c.pause) {
      send(clear);
      pause_ms(2);
      send(to_row_1);
    } else {
      std::vector<uint8_t> both = clear;
      both.insert(both.end(), to_row_1.begin(), to_row_1.end());
      send(both);
    }
    pause_ms(5);
    send({0x6D, 0x69, 0x2D, 0x29});  // 'b'

    EXPECT_EQ(display_->text(), c.rows) << (c.pause ? "with" : "without") << " the pause";
    if (c.pause) {
      EXPECT_EQ(display_->dropped(), 0u);
    } else {
      EXPECT_EQ(display_->dropped(), 2u) << "both nibbles of the move";
    }
  }
}

}  // namespace
