// The simulated I2C bus through the daemon's C client library: every SMBus
// command, raw reads, I2CZ programs, their checks and codes, an address with
// nothing there, and the bus's pace.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_test.h"
#include "pigpiod_i2c_client.h"
#include "pigsim/i2c_registers.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Runs the C client's I2C calls against a register device at address 0x40 on bus 1 and checks both
// what a call returns and what the device then holds. The fixture makes a new device from test_map
// for each test and opens one handle to it, with the bus's timing off. Calls go out through pi and
// a handle, while value looks at the registers directly. every_call lists the calls as data, so
// one test can try them on an unopened, a closed, an unanswered and a live handle.
constexpr unsigned kPart = 0x40;
constexpr unsigned kNobody = 0x41;

// Byte registers 0x00 (the id, read-only), 0x01, 0x03, 0x04, 0x10-0x12; a
// 16-bit one at 0x02; 0x20 answers an SMBus block read with three bytes;
// 0x30 and 0x31 with counts the bus refuses.
RegisterMap test_map() {
  // Entries are register number, then width in bytes, value and read-only flag. 0x20 is sent high
  // byte first, so 0x03AABBCC is a count of 3 followed by AA, BB and CC; the 33 in 0x31 is one
  // more than an SMBus block may hold.
  return {{0x00, {1, 0xE5, true}}, {0x01, {1, 0x00, false}}, {0x02, {2, 0x1234, false}},
          {0x03, {1, 0x77, false}}, {0x04, {1, 0x88, false}}, {0x10, {1, 0, false}},
          {0x11, {1, 0, false}},    {0x12, {1, 0, false}},    {0x20, {4, 0x03AABBCC, true}},
          {0x30, {1, 0x00, true}},  {0x31, {1, 33, true}}};
}

class SimI2c : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    // Set again before each test because the timing test turns it on.
    hibtest::board().i2c().set_i2c_bus_timing(false);
    part = std::make_unique<I2cRegistersModel>(hibtest::board(), 1, kPart, test_map());
    handle = i2c_open(pi, 1, kPart, 0);
    ASSERT_GE(handle, 0);
  }
  void TearDown() override { part.reset(); }

  // Looks into the model instead of reading over the bus, so a check cannot move the device's
  // register pointer.
  uint32_t value(unsigned reg) const { return part->registers().at(reg).value; }

  std::unique_ptr<I2cRegistersModel> part;
  int handle = -1;
};

TEST_F(SimI2c, ByteAndWordRegistersThroughTheSmbusCommands) {
  const unsigned h = unsigned(handle);
  EXPECT_EQ(i2c_read_byte_data(pi, h, 0x00), 0xE5);
  EXPECT_EQ(i2c_write_byte_data(pi, h, 0x00, 0x11), 0) << "a read-only register acknowledges";
  EXPECT_EQ(i2c_read_byte_data(pi, h, 0x00), 0xE5);
  EXPECT_EQ(i2c_write_byte_data(pi, h, 0x01, 0x5A), 0);
  EXPECT_EQ(i2c_read_byte_data(pi, h, 0x01), 0x5A);

  // SMBus words go low byte first; the register holds its value high byte first.
  EXPECT_EQ(i2c_read_word_data(pi, h, 0x02), 0x3412);
  // The word goes out as EF then BE and the device takes its first byte as the high one, so it
  // holds 0xEFBE. Reading swaps it back to 0xBEEF, which is why the stored value is checked as
  // well.
  EXPECT_EQ(i2c_write_word_data(pi, h, 0x02, 0xBEEF), 0);
  EXPECT_EQ(value(0x02), 0xEFBEu);
  EXPECT_EQ(i2c_read_word_data(pi, h, 0x02), 0xBEEF);

  // The process call's read goes on where its write left the pointer.
  EXPECT_EQ(i2c_process_call(pi, h, 0x02, 0x0102), 0x8877);
  // 0x0102 went out as 02 then 01, giving 0x0201. That filled both bytes of 0x02, so the answer
  // came from the next registers: 0x77 from 0x03 and 0x88 from 0x04, low byte first, making
  // 0x8877.
  EXPECT_EQ(value(0x02), 0x0201u);

  EXPECT_EQ(i2c_write_byte(pi, h, 0x01), 0);
  EXPECT_EQ(i2c_read_byte(pi, h), 0x5A);
  EXPECT_EQ(i2c_write_quick(pi, h, 0), 0);
  EXPECT_EQ(i2c_write_quick(pi, h, 1), 0);

  // Back to 0x00, so the raw read runs over three registers: E5, then 5A, then both bytes of 0x02
  // as the process call left them, high byte first.
  EXPECT_EQ(i2c_write_byte(pi, h, 0x00), 0);
  char raw[4] = {};
  ASSERT_EQ(i2c_read_device(pi, h, raw, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 4), (std::vector<uint8_t>{0xE5, 0x5A, 0x02, 0x01}));
}

TEST_F(SimI2c, BlockTransfers) {
  const unsigned h = unsigned(handle);
  char three[] = {1, 2, 3};
  EXPECT_EQ(i2c_write_i2c_block_data(pi, h, 0x10, three, 3), 0);
  char read[32] = {};
  ASSERT_EQ(i2c_read_i2c_block_data(pi, h, 0x10, read, 3), 3);
  EXPECT_EQ(std::vector<char>(read, read + 3), std::vector<char>(three, three + 3));

  // An SMBus block write sends its count first.
  char two[] = {9, 8};
  EXPECT_EQ(i2c_write_block_data(pi, h, 0x10, two, 2), 0);
  EXPECT_EQ(value(0x10), 2u);
  EXPECT_EQ(value(0x11), 9u);
  EXPECT_EQ(value(0x12), 8u);

  // The device says how many bytes a block read gets.
  ASSERT_EQ(i2c_read_block_data(pi, h, 0x20, read), 3);
  EXPECT_EQ(std::vector<uint8_t>(read, read + 3), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  char sent_and_read[32] = {7};  // the answer comes back in the same buffer
  ASSERT_EQ(i2c_block_process_call(pi, h, 0x20, sent_and_read, 1), 3);
  EXPECT_EQ(std::vector<uint8_t>(sent_and_read, sent_and_read + 3), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
  // A count must be 1 to 32. Here it comes from the device and not from the caller, so the code is
  // a failed read and not a bad parameter.
  EXPECT_EQ(i2c_read_block_data(pi, h, 0x30, read), wire::kI2cReadFailed) << "a count of 0";
  EXPECT_EQ(i2c_read_block_data(pi, h, 0x31, read), wire::kI2cReadFailed) << "a count of 33";
}

// Every command of the family, as a call on a handle.
struct HandleCall {
  const char* name;
  std::function<int(int pi, unsigned handle)> call;
  int absent;  // the code when no device answers
};

std::vector<HandleCall> every_call() {
  // Static, because the lambdas use them without capturing and run after this function has
  // returned.
  static char buf[64];
  static char zip[] = {7, 1, 0, 6, 1, 0};
  // The arguments must also work on the live device, hence 0x20 for the block reads, whose first
  // byte is a valid count. Process calls write before they read, yet report a failed read when
  // nobody answers.
  return {
      {"write_quick", [](int pi, unsigned h) { return i2c_write_quick(pi, h, 0); }, wire::kI2cWriteFailed},
      {"write_byte", [](int pi, unsigned h) { return i2c_write_byte(pi, h, 1); }, wire::kI2cWriteFailed},
      {"read_byte", [](int pi, unsigned h) { return i2c_read_byte(pi, h); }, wire::kI2cReadFailed},
      {"write_byte_data", [](int pi, unsigned h) { return i2c_write_byte_data(pi, h, 1, 2); }, wire::kI2cWriteFailed},
      {"write_word_data", [](int pi, unsigned h) { return i2c_write_word_data(pi, h, 1, 2); }, wire::kI2cWriteFailed},
      {"read_byte_data", [](int pi, unsigned h) { return i2c_read_byte_data(pi, h, 1); }, wire::kI2cReadFailed},
      {"read_word_data", [](int pi, unsigned h) { return i2c_read_word_data(pi, h, 1); }, wire::kI2cReadFailed},
      {"process_call", [](int pi, unsigned h) { return i2c_process_call(pi, h, 1, 2); }, wire::kI2cReadFailed},
      {"write_block_data", [](int pi, unsigned h) { return i2c_write_block_data(pi, h, 1, buf, 2); },
       wire::kI2cWriteFailed},
      {"read_block_data", [](int pi, unsigned h) { return i2c_read_block_data(pi, h, 0x20, buf); }, wire::kI2cReadFailed},
      {"block_process_call", [](int pi, unsigned h) { return i2c_block_process_call(pi, h, 0x20, buf, 2); },
       wire::kI2cReadFailed},
      {"read_i2c_block_data", [](int pi, unsigned h) { return i2c_read_i2c_block_data(pi, h, 1, buf, 2); },
       wire::kI2cReadFailed},
      {"write_i2c_block_data", [](int pi, unsigned h) { return i2c_write_i2c_block_data(pi, h, 1, buf, 2); },
       wire::kI2cWriteFailed},
      {"read_device", [](int pi, unsigned h) { return i2c_read_device(pi, h, buf, 2); }, wire::kI2cReadFailed},
      {"write_device", [](int pi, unsigned h) { return i2c_write_device(pi, h, buf, 2); }, wire::kI2cWriteFailed},
      {"zip", [](int pi, unsigned h) { return i2c_zip(pi, h, zip, sizeof zip, buf, sizeof buf); }, wire::kBadI2cSeg},
  };
}

TEST_F(SimI2c, AHandleNotOpenIsRefusedAndNobodyAtTheAddressFailsTheTransfer) {
  const int nobody = i2c_open(pi, 1, kNobody, 0);
  ASSERT_GE(nobody, 0) << "opening needs no device: the bus does not ask";
  const int closed = i2c_open(pi, 1, kPart, 0);
  // Closing comes after the last open, so the freed handle number cannot be given out again before
  // the loop uses it.
  ASSERT_EQ(i2c_close(pi, unsigned(closed)), 0);
  for (const HandleCall& c : every_call()) {
    EXPECT_EQ(c.call(pi, 512), wire::kBadHandle) << c.name;
    EXPECT_EQ(c.call(pi, unsigned(closed)), wire::kBadHandle) << c.name;
    EXPECT_EQ(c.call(pi, unsigned(nobody)), c.absent) << c.name;
    EXPECT_GE(c.call(pi, unsigned(handle)), 0) << c.name;
  }
}

TEST_F(SimI2c, ValuesOutOfRangeAreBadParameters) {
  const unsigned h = unsigned(handle);
  char buf[40] = {};
  const std::vector<std::pair<const char*, int>> cases = {
      {"quick bit 2", i2c_write_quick(pi, h, 2)},
      {"byte 256", i2c_write_byte(pi, h, 256)},
      {"register 256", i2c_read_byte_data(pi, h, 256)},
      {"register 256, word", i2c_read_word_data(pi, h, 256)},
      {"byte data 256", i2c_write_byte_data(pi, h, 1, 256)},
      {"word 0x10000", i2c_write_word_data(pi, h, 1, 0x10000)},
      {"process call word 0x10000", i2c_process_call(pi, h, 1, 0x10000)},
      {"block of 33", i2c_write_block_data(pi, h, 1, buf, 33)},
      {"block of 0", i2c_write_block_data(pi, h, 1, buf, 0)},
      {"I2C block of 33", i2c_write_i2c_block_data(pi, h, 1, buf, 33)},
      {"block process call of 33", i2c_block_process_call(pi, h, 1, buf, 33)},
      {"I2C block read of 33", i2c_read_i2c_block_data(pi, h, 1, buf, 33)},
      {"I2C block read of 0", i2c_read_i2c_block_data(pi, h, 1, buf, 0)},
      {"raw read of 0", i2c_read_device(pi, h, buf, 0)},
  };
  for (const auto& [what, result] : cases) EXPECT_EQ(result, wire::kBadParam) << what;
  EXPECT_EQ(value(0x01), 0u) << "nothing was written";
}

TEST_F(SimI2c, OpeningChecksAddressFlagsAndBus) {
  // One argument is wrong in each call, so the code names its cause: 0x80 is the first value past
  // a 7-bit address, and the flags must be 0.
  EXPECT_EQ(i2c_open(pi, 1, 0x80, 0), wire::kBadI2cAddr);
  EXPECT_EQ(i2c_open(pi, 1, kPart, 1), wire::kBadFlags);
  EXPECT_EQ(i2c_open(pi, 2, kPart, 0), wire::kBadI2cBus);
}

std::vector<char> bytes(std::initializer_list<int> list) { return std::vector<char>(list.begin(), list.end()); }

TEST_F(SimI2c, ZipProgramsRunTheirSegmentsAndAnswerTheBytesRead) {
  std::vector<char> out(64);
  // Select 0x00, read three; then, escaped, a write of two bytes to 0x10.
  std::vector<char> program = bytes({4, kPart, 7, 1, 0x00, 6, 3, 1, 7, 2, 0, 0x11, 0x42, 0});
  // After the escape 1, the length of 7 takes two bytes, low byte first: 2, 0 means two data
  // bytes, 0x11 and 0x42, so 0x42 goes to register 0x11. The result 3 counts the bytes read, not
  // those written.
  ASSERT_EQ(i2c_zip(pi, unsigned(handle), program.data(), unsigned(program.size()), out.data(), 64), 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{0xE5, 0x00, 0x12}));
  EXPECT_EQ(value(0x11), 0x42u);

  // The code tells which part is at fault: the segment nobody answers, the command or its operand,
  // the read length or the write length. The escaped read asks for 0x7FFF, 32767 bytes, far more
  // than the 64 of the output buffer.
  const std::vector<std::pair<std::vector<char>, int>> cases = {
      {bytes({4, kNobody, 6, 1, 0}), wire::kBadI2cSeg},
      {bytes({9, 0}), wire::kBadI2cCmd},
      {bytes({4}), wire::kBadI2cCmd},
      {bytes({5, 0}), wire::kBadI2cCmd},
      {bytes({6}), wire::kBadI2cRlen},
      {bytes({1, 6, char(0xFF), 0x7F, 0}), wire::kBadI2cRlen},
      {bytes({7}), wire::kBadI2cWlen},
      {bytes({7, 1, 0x00}), wire::kBadI2cWlen},  // nothing after the data
  };
  for (auto [program_bytes, code] : cases)
    EXPECT_EQ(i2c_zip(pi, unsigned(handle), program_bytes.data(), unsigned(program_bytes.size()), out.data(), 64),
              code)
        << "program of " << program_bytes.size() << " bytes, first " << int(program_bytes[0]);
  EXPECT_EQ(i2c_zip(pi, unsigned(handle), out.data(), 0, out.data(), 64), wire::kBadPointer);
}

TEST_F(SimI2c, ATimedBusTakesNineBitTimesAByte) {
  hibtest::board().i2c().set_i2c_bus_timing(true);
  std::vector<char> buf(1000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(i2c_read_device(pi, unsigned(handle), buf.data(), 1000), 1000);
  const auto took = std::chrono::steady_clock::now() - start;
  // 1001 is the address byte and the 1000 data bytes. The bound is a lower one, since a busy
  // machine may take longer but a paced bus cannot take less.
  EXPECT_GE(took, std::chrono::microseconds(1001 * kI2cByteUs));
}

}  // namespace
