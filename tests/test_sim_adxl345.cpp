// The simulated accelerometer through the daemon's C client library: its id
// and power-on registers, its data in every format, its offsets, measuring
// and standby, and its board line, script verb and status.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_test.h"
#include "pigpiod_i2c_client.h"
#include "pigsim/adxl345.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Drives one simulated chip from two sides: register traffic goes through the client library's I2C
// calls on a handle, while the applied acceleration, the status text and resets go straight to the
// model or the board in this process. Each test gets a new model and a new handle from the
// fixture. Tests that expect live samples set the measure bit, 0x08 in kPowerCtl, first, because
// the data registers stand still in standby.
constexpr unsigned kAddress = 0x53;
constexpr unsigned kPowerCtl = 0x2D, kDataFormat = 0x31, kDataX0 = 0x32, kOfsZ = 0x20;

struct Axes {
  int x, y, z;
  bool operator==(const Axes& o) const { return x == o.x && y == o.y && z == o.z; }
};

std::ostream& operator<<(std::ostream& out, const Axes& a) {
  return out << "(" << a.x << ", " << a.y << ", " << a.z << ")";
}

class Adxl345Test : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp returns only from that function; the wrapper stops
    // this one too, before it uses an unusable pi.
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    chip = std::make_unique<Adxl345Model>(hibtest::board(), 1, kAddress);
    // A failed open returns a negative number, which becomes huge as unsigned, so the single bound
    // below catches errors as well as handles out of range.
    handle = unsigned(i2c_open(pi, 1, kAddress, 0));
    ASSERT_LT(handle, 512u);
  }
  void TearDown() override {
    i2c_close(pi, handle);
    chip.reset();
  }

  // The six data registers in one read, as a program reads them.
  Axes data() {
    char raw[6] = {};
    EXPECT_EQ(i2c_read_i2c_block_data(pi, handle, kDataX0, raw, 6), 6);
    // Each axis is two bytes, low one first. The uint8_t casts keep a negative char from spreading
    // its sign over the high byte, and int16_t then restores the sign of the whole: 0x00, 0xFF
    // gives 0xFF00, which is -256.
    auto axis = [&](int i) { return int(int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8)); };
    return {axis(0), axis(1), axis(2)};
  }

  std::unique_ptr<Adxl345Model> chip;
  unsigned handle = 0;
};

TEST_F(Adxl345Test, ItsIdAndPowerOnRegisters) {
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x00), 0xE5);
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x2C), 0x0A) << "100 Hz";
  EXPECT_EQ(i2c_read_byte_data(pi, handle, kPowerCtl), 0x00) << "standby";
  EXPECT_EQ(i2c_read_byte_data(pi, handle, kDataFormat), 0x00);
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x30), 0x02);
  // The write is acknowledged with 0 even though it changes nothing, so only reading back shows
  // that the register is read-only.
  EXPECT_EQ(i2c_write_byte_data(pi, handle, 0x00, 0x12), 0);
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x00), 0xE5) << "the id cannot be written";
}

TEST_F(Adxl345Test, AReadLeavesThePointerOnTheRegisterItEndedWith) {
  // Sends the register number alone, which sets the pointer; the plain byte reads below name no
  // register and so show where it stands.
  ASSERT_EQ(i2c_write_byte(pi, handle, 0x00), 0);
  EXPECT_EQ(i2c_read_byte(pi, handle), 0xE5);
  EXPECT_EQ(i2c_read_byte(pi, handle), 0xE5) << "the id again, not register 1";
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  // At 256 a g, -1 g is 0xFF00: DATAZ0 holds 0x00 and DATAZ1 0xFF, so the final byte read tells
  // the two apart.
  ASSERT_EQ(chip->perform("accel", {"0", "0", "-1"}), "");
  char raw[6] = {};
  ASSERT_EQ(i2c_read_i2c_block_data(pi, handle, kDataX0, raw, 6), 6);
  EXPECT_EQ(i2c_read_byte(pi, handle), 0xFF) << "DATAZ1, the last byte of the data read";
}

TEST_F(Adxl345Test, InStandbyNothingIsMeasured) {
  // Applied before measuring starts. The model keeps it, and setting the measure bit is enough to
  // bring it into the data registers: 0.5 g * 256 = 128.
  ASSERT_EQ(chip->perform("accel", {"0.5", "-1", "1"}), "");
  EXPECT_EQ(data(), (Axes{0, 0, 0}));
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  EXPECT_EQ(data(), (Axes{128, -256, 256}));
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x30) & 0x80, 0x80) << "data ready while measuring";
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x00), 0);
  ASSERT_EQ(chip->perform("accel", {"0", "0", "0"}), "");
  EXPECT_EQ(data(), (Axes{128, -256, 256})) << "the last sample stays";
}

TEST_F(Adxl345Test, TheDataFormatSetsScaleResolutionAndJustification) {
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  struct Case {
    uint8_t format;
    const char* g[3];
    Axes expected;
  };
  // The low two bits choose the range, 0x08 full resolution and 0x04 left justification. At ±4 g,
  // -5 g would be -640 and clips to -512; at full resolution 15 g is 15 * 256 = 3840;
  // left-justified, 256 moves up six bits to 0x4000.
  const std::vector<Case> cases = {
      {0x00, {"1", "-1", "0.004"}, {256, -256, 1}},     // ±2 g, 10 bits: 256 a g
      {0x00, {"3", "-3", "0"}, {511, -512, 0}},         // beyond the range: clipped
      {0x01, {"1", "3", "-5"}, {128, 384, -512}},       // ±4 g, 10 bits: 128 a g
      {0x03, {"1", "16", "-20"}, {32, 511, -512}},      // ±16 g, 10 bits
      {0x0B, {"1", "15", "-20"}, {256, 3840, -4096}},   // ±16 g, full resolution: 13 bits
      {0x04, {"1", "-1", "0"}, {0x4000, -0x4000, 0}},   // left-justified
  };
  for (const Case& c : cases) {
    ASSERT_EQ(i2c_write_byte_data(pi, handle, kDataFormat, c.format), 0);
    ASSERT_EQ(chip->perform("accel", {c.g[0], c.g[1], c.g[2]}), "");
    EXPECT_EQ(data(), c.expected) << "format 0x" << std::hex << int(c.format);
  }
}

TEST_F(Adxl345Test, OffsetsAddFifteenPointSixMilligAStep) {
  // No acceleration is applied, so Z carries the model's resting 1 g, 256 counts. An offset step
  // is about 4 counts at this scale: 0x10 adds 64 to make 320, and 0xFC, signed -4, makes X -16.
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kOfsZ, 0x10), 0);
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kOfsZ - 2, 0xFC), 0);  // OFSX -4
  EXPECT_EQ(data(), (Axes{-16, 0, 320}));
}

TEST_F(Adxl345Test, AResetPowersTheChipOffAndOn) {
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  EXPECT_TRUE(chip->measuring());
  hibtest::board().system().reset();
  EXPECT_FALSE(chip->measuring());
  EXPECT_EQ(chip->register_value(0x2C), 0x0A);
}

TEST_F(Adxl345Test, VerbStatusAndBoardLine) {
  EXPECT_EQ(chip->status(), "x +0.00 g, y +0.00 g, z +1.00 g; standby at 100 Hz, range 2 g");
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kPowerCtl, 0x08), 0);
  ASSERT_EQ(i2c_write_byte_data(pi, handle, kDataFormat, 0x0B), 0);
  ASSERT_EQ(i2c_write_byte_data(pi, handle, 0x2C, 0x0D), 0);
  ASSERT_EQ(chip->perform("accel", {"0.25", "-1.5", "9.81"}), "");
  EXPECT_EQ(chip->status(), "x +0.25 g, y -1.50 g, z +9.81 g; measuring at 800 Hz, range 16 g full resolution");

  const std::vector<std::pair<std::vector<std::string>, std::string>> bad_verbs = {
      {{"1", "2"}, "accel takes three numbers: X Y Z in g"},
      {{"1", "x", "2"}, "accel's Y must be a number of g within ±1000, not 'x'"},
      {{"1", "2", "1e9"}, "accel's Z must be a number of g within ±1000, not '1e9'"},
  };
  // An empty string means success, so the text returned is itself the error. 1e9 parses as a
  // number but exceeds the limit, and gets the same message as text that is no number.
  for (const auto& [args, message] : bad_verbs) EXPECT_EQ(chip->perform("accel", args), message);
  EXPECT_NE(chip->perform("tilt", {}).find("accel X Y Z"), std::string::npos);

  std::string error;
  // The fixture's chip already holds 0x53 on bus 1, so the line that must succeed uses another
  // address. For the same reason 83, which is 0x53 in decimal, is refused below.
  EXPECT_TRUE(make_device(hibtest::board(), "adxl345", {"1", "0x1D"}, error)) << error;
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad_lines = {
      {{"1"}, "an accelerometer needs BUS ADDRESS"},
      {{"1", "0x80"}, "the accelerometer's address must be 0-127 (decimal or 0x-hex), not '0x80'"},
      {{"one", "0x53"}, "the accelerometer's bus must be 0-255 (decimal or 0x-hex), not 'one'"},
      {{"1", "83"}, "bus 1 already has a part at address 0x53"},
  };
  for (const auto& [args, message] : bad_lines) {
    error.clear();
    EXPECT_FALSE(make_device(hibtest::board(), "adxl345", args, error));
    EXPECT_EQ(error, message);
  }
}

}  // namespace
