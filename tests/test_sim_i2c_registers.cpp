// The generic register device: its register file with the mistakes it
// reports as FILE:LINE, what a program reads and writes through the C client
// library, read-only registers, the verb, the status and a reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_test.h"
#include "pigpiod_i2c_client.h"
#include "pigsim/i2c_registers.hpp"
#include "sim_fixture.h"
#include "temp_file.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Checks the register file's parser by itself, then a device built from such a file, then the
// errors make_device gives for a bad device line. The fixture's temporary file supplies the
// starting values; make_device reads it and puts the device at address 0x48 on bus 1, where the
// client's handle reaches it. Tests change registers in two ways, by client transfers and by the
// set verb, and check them through client reads and the device's status text. A board reset brings
// back the file's values.
TEST(RegisterFile, ReadsRegistersAndReportsMistakesWithTheirLine) {
  RegisterMap map;
  std::string error;
  ASSERT_TRUE(parse_register_map("# id\n0x00 1 0xE5 ro\n\n  0x10 2 4660   # temperature\n0xFF 4 0xFFFFFFFF\n",
                                 "regs.txt", map, error))
      << error;
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(0x00).value, 0xE5u);
  EXPECT_TRUE(map.at(0x00).read_only);
  EXPECT_EQ(map.at(0x10).width, 2u);
  EXPECT_EQ(map.at(0x10).value, 0x1234u);
  EXPECT_FALSE(map.at(0x10).read_only);
  EXPECT_EQ(map.at(0xFF).width, 4u);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0x00 1\n", "regs.txt:1: a register is REGISTER WIDTH VALUE [ro]"},
      {"0x00 1 2 ro extra\n", "regs.txt:1: a register is REGISTER WIDTH VALUE [ro]"},
      {"# fine\n0x100 1 0\n", "regs.txt:2: the register must be 0-255 (decimal or 0x-hex), not '0x100'"},
      {"1 0 0\n", "regs.txt:1: the width must be 1 to 4 bytes, not '0'"},
      {"1 5 0\n", "regs.txt:1: the width must be 1 to 4 bytes, not '5'"},
      {"1 1 256\n", "regs.txt:1: a 1-byte value must be 0-255 (decimal or 0x-hex), not '256'"},
      {"1 2 0x1x\n", "regs.txt:1: a 2-byte value must be 0-65535 (decimal or 0x-hex), not '0x1x'"},
      {"1 1 -1\n", "regs.txt:1: a 1-byte value must be 0-255 (decimal or 0x-hex), not '-1'"},
      {"1 1 0 rw\n", "regs.txt:1: the last word may only be 'ro', not 'rw'"},
      {"1 1 0\n\n0x01 2 0\n", "regs.txt:3: register 0x01 is given twice"},
      {"# nothing\n\n", "regs.txt: the file lists no registers"},
  };
  for (const auto& [text, message] : cases) {
    // A new map for each case, so registers left from one cannot make the next look like a repeat.
    RegisterMap bad;
    error.clear();
    EXPECT_FALSE(parse_register_map(text, "regs.txt", bad, error)) << text;
    EXPECT_EQ(error, message);
  }
}

class RegisterDeviceTest : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    std::string error;
    device = make_device(hibtest::board(), "i2c-registers", {"1", "0x48", file.path()}, error);
    ASSERT_TRUE(device) << error;
    handle = unsigned(i2c_open(pi, 1, 0x48, 0));
  }
  void TearDown() override {
    i2c_close(pi, handle);
    device.reset();
  }

  // Built with the fixture object, before SetUp runs, so the path exists when make_device reads
  // it.
  hibtest::TempFile file{"0x00 2 0x1940 ro  # a reading\n0x01 2 0x60A0\n0x02 1 0x00\n"};
  std::unique_ptr<Device> device;
  unsigned handle = 0;
};

TEST_F(RegisterDeviceTest, ProgramsReadAndWriteRegistersMostSignificantByteFirst) {
  char bytes[5] = {};
  ASSERT_EQ(i2c_read_i2c_block_data(pi, handle, 0x00, bytes, 5), 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0x19, 0x40, 0x60, 0xA0, 0x00}));

  char write[] = {0x12, 0x34, 0x56};
  // Two bytes fill 0x01 and the third runs on into 0x02, so a write crosses registers as a read
  // does.
  ASSERT_EQ(i2c_write_i2c_block_data(pi, handle, 0x01, write, 3), 0);
  ASSERT_EQ(i2c_write_word_data(pi, handle, 0x00, 0xFFFF), 0) << "a read-only register acknowledges";
  ASSERT_EQ(i2c_read_i2c_block_data(pi, handle, 0x00, bytes, 5), 5);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0x19, 0x40, 0x12, 0x34, 0x56}));
  EXPECT_EQ(i2c_read_byte_data(pi, handle, 0x7F), 0) << "a register not in the map reads 0";

  // The unmapped 0x7F still moved the pointer. Values show two hex digits per byte of width.
  EXPECT_EQ(device->status(), "pointer 0x7F; 0x00=1940 0x01=1234 0x02=56") << "on the register read last";
  hibtest::board().system().reset();
  EXPECT_EQ(device->status(), "pointer 0x00; 0x00=1940 0x01=60A0 0x02=00") << "power-on values again";
}

TEST_F(RegisterDeviceTest, AReadWithoutARegisterNumberReadsTheLastRegisterReadAgain) {
  ASSERT_EQ(i2c_read_byte_data(pi, handle, 0x02), 0x00);
  // Register 2 must stop being 0 here: an unmapped register 3 also reads 0, so the next read could
  // not tell the two apart.
  ASSERT_EQ(device->perform("set", {"2", "0x17"}), "");
  EXPECT_EQ(i2c_read_byte(pi, handle), 0x17) << "register 2 again, not 3";
  char bytes[2] = {};
  ASSERT_EQ(i2c_read_i2c_block_data(pi, handle, 0x00, bytes, 2), 2);
  ASSERT_EQ(i2c_read_device(pi, handle, bytes, 2), 2);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 2), (std::vector<uint8_t>{0x19, 0x40})) << "from its first byte";
}

TEST_F(RegisterDeviceTest, TheScriptSetsAnyRegister) {
  // Read-only binds the bus, not the script: the set verb changes 0x00, and an empty answer means
  // success.
  ASSERT_EQ(device->perform("set", {"0", "0x1234"}), "");
  EXPECT_EQ(i2c_read_word_data(pi, handle, 0x00), 0x3412);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"0"}, "set takes REGISTER VALUE"},
      {{"0x03", "1"}, "the register map has no register 0x03"},
      {{"2", "0x100"}, "register 2's value must be 0-255 (decimal or 0x-hex), not '0x100'"},
  };
  for (const auto& [args, message] : cases) EXPECT_EQ(device->perform("set", args), message);
  EXPECT_NE(device->perform("poke", {}).find("set REGISTER VALUE"), std::string::npos);
}

TEST(RegisterDeviceLine, NamesWhatIsWrong) {
  pigd::sim::Board board;
  hibtest::TempFile bad("0x00 1 0\n0x00 1 1\n");
  // The file with the repeated register shows that the parser's message comes through with the
  // file's own path and line in front.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"1", "0x48"}, "a register device needs BUS ADDRESS FILE"},
      {{"1", "0x48", "/nonexistent/regs.txt"}, "the register file /nonexistent/regs.txt: No such file or directory"},
      {{"1", "0x48", bad.path()}, bad.path() + ":2: register 0x00 is given twice"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(make_device(board, "i2c-registers", args, error));
    EXPECT_EQ(error, message);
  }
}

}  // namespace
