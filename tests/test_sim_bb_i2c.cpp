// Bit-banged I2C through the daemon's C client library: opening and closing
// with the daemon's checks and the lines' modes, programs that reach the
// parts of the bus the lines are wired to, and the programs' codes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_test.h"
#include "pigpiod_i2c_client.h"
#include "pigsim/adxl345.hpp"
#include "pigsim/i2c_registers.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

constexpr unsigned kSda = 23;
constexpr unsigned kScl = 24;
constexpr char kAccel = 0x53;

std::vector<char> bytes(std::initializer_list<int> list) { return std::vector<char>(list.begin(), list.end()); }

class SimBitBangI2c : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    hibtest::board().i2c().set_i2c_bus_timing(false);
    accel = std::make_unique<Adxl345Model>(hibtest::board(), 1, unsigned(kAccel));
  }
  void TearDown() override { accel.reset(); }

  // Runs `program` on the bus at SDA `sda`; the result, and the bytes read in `out`.
  int zip(unsigned sda, std::vector<char> program, std::vector<uint8_t>* out = nullptr) {
    std::vector<char> read(64);
    const int result = bb_i2c_zip(pi, sda, program.data(), unsigned(program.size()), read.data(), 64);
    if (out && result > 0) out->assign(read.begin(), read.begin() + result);
    return result;
  }

  std::unique_ptr<Adxl345Model> accel;
};

TEST_F(SimBitBangI2c, OpeningChecksLinesAndBaudAndClosingGivesTheModesBack) {
  Board& board = hibtest::board();
  EXPECT_EQ(bb_i2c_open(pi, 32, kScl, 100000), wire::kBadUserGpio);
  EXPECT_EQ(bb_i2c_open(pi, kSda, 32, 100000), wire::kBadUserGpio);
  EXPECT_EQ(bb_i2c_open(pi, kSda, kScl, 49), wire::kBadI2cBaud);
  EXPECT_EQ(bb_i2c_open(pi, kSda, kScl, 500001), wire::kBadI2cBaud);
  EXPECT_EQ(bb_i2c_open(pi, 5, 5, 100000), wire::kGpioInUse);

  ASSERT_EQ(board.lines().set_mode(kSda, kOutput), 0);
  ASSERT_EQ(board.lines().set_mode(kScl, kAlt0), 0);
  ASSERT_EQ(bb_i2c_open(pi, kSda, kScl, 100000), 0);
  EXPECT_EQ(board.lines().get_mode(kSda), int(kInput)) << "released: the pull-ups hold it high";
  EXPECT_EQ(board.lines().get_mode(kScl), int(kInput));
  EXPECT_EQ(bb_i2c_open(pi, kSda, 5, 100000), wire::kGpioInUse);
  EXPECT_EQ(bb_i2c_open(pi, 5, kScl, 100000), wire::kGpioInUse);
  EXPECT_EQ(bb_i2c_open(pi, kScl, 5, 100000), wire::kGpioInUse);

  EXPECT_EQ(bb_i2c_close(pi, kScl), wire::kNotI2cGpio) << "a bus is closed by its SDA";
  EXPECT_EQ(bb_i2c_close(pi, 32), wire::kBadUserGpio);
  EXPECT_EQ(bb_i2c_close(pi, kSda), 0);
  EXPECT_EQ(board.lines().get_mode(kSda), int(kOutput));
  EXPECT_EQ(board.lines().get_mode(kScl), int(kAlt0));
  EXPECT_EQ(bb_i2c_close(pi, kSda), wire::kNotI2cGpio);
}

TEST_F(SimBitBangI2c, AnyTwoLinesReachTheHeadersBusUnlessTheBoardWiresThemElsewhere) {
  ASSERT_EQ(bb_i2c_open(pi, kSda, kScl, 100000), 0);
  std::vector<uint8_t> out;
  // The id register: start, write 0x00, repeated start, read one, stop.
  ASSERT_EQ(zip(kSda, bytes({4, kAccel, 2, 7, 1, 0x00, 2, 6, 1, 3, 0}), &out), 1);
  EXPECT_EQ(out, std::vector<uint8_t>{Adxl345Model::kDeviceId});

  RegisterMap map{{0x07, {2, 0xCAFE, false}}};
  I2cRegistersModel other(hibtest::board(), 3, 0x20, map);
  hibtest::board().i2c().set_i2c_bus_lines(5, 6, 3);
  ASSERT_EQ(bb_i2c_open(pi, 5, 6, 400000), 0);
  ASSERT_EQ(zip(5, bytes({4, 0x20, 2, 7, 1, 0x07, 2, 6, 2, 3, 0}), &out), 2);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xCA, 0xFE}));
  EXPECT_EQ(zip(5, bytes({4, kAccel, 2, 6, 1, 3, 0})), wire::kI2cReadFailed) << "the accelerometer is on bus 1";
  // A write reaches the register; its data end where the program does.
  ASSERT_EQ(zip(5, bytes({4, 0x20, 2, 7, 3, 0x07, 0x12, 0x34, 3})), 0);
  EXPECT_EQ(other.registers().at(0x07).value, 0x1234u);
  EXPECT_EQ(bb_i2c_close(pi, 5), 0);
}

TEST_F(SimBitBangI2c, ProgramsAnswerTheDaemonsCodes) {
  EXPECT_EQ(zip(kSda, bytes({0})), wire::kNotI2cGpio);
  ASSERT_EQ(bb_i2c_open(pi, kSda, kScl, 100000), 0);
  std::vector<char> none;
  EXPECT_EQ(bb_i2c_zip(pi, kSda, none.data(), 0, none.data(), 0), wire::kBadPointer);
  const std::vector<std::pair<std::vector<char>, int>> cases = {
      {bytes({4, kAccel, 6, 1, 0}), wire::kI2cReadFailed},        // no START: nobody listens
      {bytes({4, kAccel, 7, 1, 0x2D, 0}), wire::kI2cWriteFailed},
      {bytes({4, 0x10, 2, 6, 1, 3}), wire::kI2cReadFailed},       // nobody at 0x10
      {bytes({4, 0x10, 2, 7, 1, 0, 3}), wire::kI2cWriteFailed},
      {bytes({2, 9}), wire::kBadI2cCmd},
      {bytes({4}), wire::kBadI2cCmd},
      {bytes({2, 6}), wire::kBadI2cCmd},                           // no count
      {bytes({4, kAccel, 2, 6, 0}), wire::kBadI2cCmd},             // a count of 0
      {bytes({4, kAccel, 2, 7, 3, 0x2D}), wire::kBadI2cWlen},      // past the program's end
      {bytes({4, kAccel, 2, 1, 6, 0x00, char(0x80)}), wire::kBadI2cRlen},
      {bytes({4, 0x10, 2, 1, 6, 0x00, char(0x80)}), wire::kI2cReadFailed},  // the address first
  };
  for (const auto& [program, code] : cases)
    EXPECT_EQ(zip(kSda, program), code) << "program of " << program.size() << " bytes";
  // The write whose data ends the program exactly is whole.
  EXPECT_EQ(zip(kSda, bytes({4, kAccel, 2, 7, 2, 0x2D, 0x08})), 0);
  EXPECT_TRUE(accel->measuring());
}

}  // namespace
