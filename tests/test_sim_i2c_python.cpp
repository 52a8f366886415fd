// The I2C parts through the daemon's Python client (python3-pigpio): a
// program run by pigpiod-sim with a board of an accelerometer, an EEPROM
// with a file and a register device, twice, so that the second run finds
// what the first wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "demo_programs.h"
#include "run_process.h"

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kProgram = HIBRIX_SOURCE_DIR "/tests/python/i2c_parts.py";

// Only the EEPROM's earlier content differs between the runs. The axes are the script's 0.5, -1
// and 2 at 256 counts to the unit. The word 0xcdab is the file's 0xABCD with its bytes swapped by
// SMBus order, and the block is 0x03112233 read as a count of 3 and its data.
std::string expected_output(const std::string& before) {
  return "id 0xe5\n"
         "measuring\n"
         "axes [128, -256, 512]\n"
         "before " + before + "\n"
         "page [1, 2] [3, 4]\n"
         "word 0xcdab\n"
         "block (3, bytearray(b'\\x11\"3'))\n"
         "process 0x43\n"
         "bit-banged (1, bytearray(b'\\xe5'))\n"
         "bad handle error: 'unknown handle'\n"
         "absent read error: 'I2C read failed'\n"
         "absent write error: 'I2C write failed'\n"
         "too long error: 'bad i2c/spi/ser parameter'\n"
         "bad flags error: 'bad i2c/spi/ser open flags'\n"
         "bad address error: 'bad I2C address'\n"
         "bad baud error: 'bad I2C baud rate, not 50-500k'\n"
         "no bus (-108, '')\n"
         "done\n";
}

TEST(PythonClient, ReadsAndWritesTheI2cParts) {
  // Tries the import with the interpreter that will run the program, so a machine without the
  // module skips the test instead of failing it.
  if (hibtest::run_process({kPython, "-c", "import pigpio"}).exit_code != 0)
    GTEST_SKIP() << "python3-pigpio is not installed (./run installs it)";
  // mkdtemp writes the final name over the X characters, so this must be a writable array, and it
  // is copied only afterwards.
  char pattern[] = "/tmp/hibrix-i2c-python-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::string dir = pattern;
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // simulator opens them.
  std::ofstream(dir + "/regs.txt") << "0x00 2 0xABCD ro\n0x01 4 0x03112233\n0x05 1 0\n0x06 1 0x42\n0x07 1 0x43\n";
  std::ofstream(dir + "/parts.board") << "adxl345 sensor 1 0x53\n"
                                      << "eeprom mem 1 0x50 file=" << dir << "/mem.bin\n"
                                      << "i2c-registers regs 1 0x48 " << dir << "/regs.txt\n";
  std::ofstream(dir + "/parts.script") << "wait-output measuring\nsensor accel 0.5 -1 2\nwait-output done\n";

  // The order matters: both runs use the same mem.bin, which does not exist before the first. That
  // run finds erased bytes of 255, and the second finds the 1, 2 it wrote.
  for (const std::string before : {"[255, 255, 255, 255]", "[1, 2, 255, 255]"}) {
    const hibtest::ProcessResult run =
        hibtest::run_process({hibtest::kSim, "--board", dir + "/parts.board", "--script", dir + "/parts.script",
                              "--", kPython, kProgram},
                             {}, 120);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected_output(before)) << run.err;
  }
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
