// The simulated EEPROM through the daemon's C client library: its address
// pointer, sequential reads that wrap, page writes that wrap within their
// page, the write cycle a program polls for, writes a repeated start drops,
// its file, and its board line, verbs and status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture_stdout.h"
#include "client_test.h"
#include "pigpiod_i2c_client.h"
#include "pigsim/eeprom.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"
#include "temp_dir.h"

namespace {

using namespace pigd;
using namespace pigd::sim;
using Clock = std::chrono::steady_clock;

// Puts a simulated EEPROM on bus 1 and works it from two sides: I2C commands through the C
// library, and direct calls on the model that show its memory, pointer and status without using
// the bus. place() makes a chip and opens a handle to it, and remove() undoes both; the read and
// write helpers need that pair. A write is followed by a cycle in which the chip acknowledges
// nothing, so write() polls until it is over, while tests that want a busy chip send the write
// themselves.
constexpr unsigned kAddress = 0x50;

// A file that can't be opened gives an empty vector, not an error, so callers check the size
// before they index.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EepromTest : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function alone. The wrapper makes this
    // one stop too, before place() uses pi.
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    hibtest::board().i2c().set_i2c_bus_timing(false);
    place();
  }
  void TearDown() override { remove(); }

  // The old chip goes first because a bus address holds one part: creating a second at 0x50 beside
  // it would be refused. Tests call this again to change the size or to load a file anew.
  void place(size_t size = EepromModel::kDefaultSize, const std::string& file = "") {
    remove();
    std::string error;
    chip = EepromModel::create(hibtest::board(), 1, kAddress, size, file, error);
    ASSERT_TRUE(chip) << error;
    handle = unsigned(i2c_open(pi, 1, kAddress, 0));
  }
  // Does nothing without a chip, as in the first place() of a test. The handle is closed while the
  // part it leads to still exists.
  void remove() {
    if (!chip) return;
    i2c_close(pi, handle);
    chip.reset();
  }

  // A write of `data` at `at`, and the wait for its write cycle, polling the
  // chip as programs do.
  int write(unsigned at, std::vector<uint8_t> data) {
    // The chip takes a two-byte address, high byte first, in front of the data: 0x001E goes out as
    // 0x00, 0x1E. Only this function's own copy of the data grows.
    data.insert(data.begin(), {uint8_t(at >> 8), uint8_t(at)});
    const int result = i2c_write_device(pi, handle, reinterpret_cast<char*>(data.data()), unsigned(data.size()));
    // The quick write carries no data bytes, so polling leaves the pointer where the write put it.
    // It fails during the cycle, and its first success means the chip can take the next command.
    EXPECT_TRUE(hibtest::wait_until([&] { return i2c_write_quick(pi, handle, 0) == 0; }));
    return result;
  }
  std::vector<uint8_t> read(unsigned at, unsigned count) {
    char address[] = {char(at >> 8), char(at)};
    // An address with no data after it just sets the pointer and starts no write cycle, so the
    // read can follow without a poll.
    EXPECT_EQ(i2c_write_device(pi, handle, address, 2), 0);
    std::vector<char> bytes(count);
    EXPECT_EQ(i2c_read_device(pi, handle, bytes.data(), count), int(count));
    return {bytes.begin(), bytes.end()};
  }

  std::unique_ptr<EepromModel> chip;
  unsigned handle = 0;
};

TEST_F(EepromTest, ANewChipReadsFFAndReadsGoOnFromThePointerWrappingAtTheEnd) {
  EXPECT_EQ(read(0x0000, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(chip->perform("set", {"0x0FFE", "1", "2"}), "");
  ASSERT_EQ(chip->perform("set", {"0", "3", "4"}), "");
  // The read takes 0x0FFE and 0x0FFF, then wraps to 0x0000 and 0x0001, leaving the pointer at 2.
  // The two single reads below move it on to 4.
  EXPECT_EQ(read(0x0FFE, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  char more[1] = {};
  EXPECT_EQ(i2c_read_byte(pi, handle), 0xFF) << "the current address read";
  EXPECT_EQ(i2c_read_device(pi, handle, more, 1), 1);
  EXPECT_EQ(chip->pointer(), 4u);
  // A 4096-byte chip uses 12 address bits, so 0xFFFE becomes 0x0FFE, where the 1 was set.
  EXPECT_EQ(read(0xFFFE, 1), (std::vector<uint8_t>{1})) << "the address's high bits are ignored";
}

TEST_F(EepromTest, APageWriteWrapsWithinItsPage) {
  // Pages here are 32 bytes, so 0x1E lies two bytes before the end of the page 0x00-0x1F. Two
  // bytes fit, and the other two land on 0x00 and 0x01.
  ASSERT_EQ(write(0x001E, {0xA, 0xB, 0xC, 0xD}), 0);
  const std::vector<uint8_t> memory = chip->contents();
  EXPECT_EQ(memory[0x1E], 0xA);
  EXPECT_EQ(memory[0x1F], 0xB);
  EXPECT_EQ(memory[0x00], 0xC) << "back to the page's start, not on to 0x20";
  EXPECT_EQ(memory[0x01], 0xD);
  EXPECT_EQ(memory[0x20], 0xFF);
  EXPECT_EQ(chip->pointer(), 0x02u);
  EXPECT_EQ(chip->write_cycles(), 1u);

  // More than a page: the later bytes overwrite the earlier ones.
  std::vector<uint8_t> long_write(40);
  // The page is 0x40-0x5F. Bytes 0-31 fill it, then 32-39 wrap over 0x40-0x47, so 0x48 still holds
  // 8.
  for (size_t i = 0; i < long_write.size(); ++i) long_write[i] = uint8_t(i);
  ASSERT_EQ(write(0x0040, long_write), 0);
  EXPECT_EQ(read(0x0040, 8), (std::vector<uint8_t>{32, 33, 34, 35, 36, 37, 38, 39}));
  EXPECT_EQ(read(0x0048, 1), (std::vector<uint8_t>{8}));
}

TEST_F(EepromTest, DuringTheWriteCycleTheChipAcknowledgesNothing) {
  // A cycle no loaded machine outlasts between two commands: the write's
  // answer and the next poll can be that far apart on a busy machine, and
  // the chip rightly answers a poll that comes after its cycle.
  remove();
  std::string error;
  // The last argument is the cycle's length in microseconds, a minute here.
  chip = EepromModel::create(hibtest::board(), 1, kAddress, EepromModel::kDefaultSize, "", error, 60'000'000);
  ASSERT_TRUE(chip) << error;
  handle = unsigned(i2c_open(pi, 1, kAddress, 0));
  char data[] = {0x00, 0x10, 0x55};
  ASSERT_EQ(i2c_write_device(pi, handle, data, 3), 0);
  EXPECT_TRUE(chip->busy());
  EXPECT_EQ(i2c_write_quick(pi, handle, 0), wire::kI2cWriteFailed) << "a poll is not acknowledged";
  EXPECT_EQ(i2c_read_byte(pi, handle), wire::kI2cReadFailed) << "nor a read";
  EXPECT_EQ(i2c_write_device(pi, handle, data, 3), wire::kI2cWriteFailed) << "nor a write";
  // Read from the model, since the chip wouldn't answer on the bus now.
  EXPECT_EQ(chip->contents()[0x10], 0x55) << "the bytes are stored";
  hibtest::board().system().reset();  // power off and on
  EXPECT_FALSE(chip->busy());

  // The chip's own cycle ends by itself, and not before its time.
  place();
  // Taken before the write is sent, so the measured time includes the whole cycle and can't come
  // out shorter than it, however slow the machine is.
  const uint64_t written = hibtest::board().system().now_us();
  ASSERT_EQ(i2c_write_device(pi, handle, data, 3), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return i2c_write_quick(pi, handle, 0) == 0; }));
  EXPECT_GE(hibtest::board().system().now_us() - written, EepromModel::kWriteCycleUs);
  EXPECT_EQ(read(0x0010, 1), (std::vector<uint8_t>{0x55}));
}

TEST_F(EepromTest, ARepeatedStartInsteadOfTheStopDropsTheWrite) {
  // 7, 3 writes three bytes, the address 0x0020 and the data 0x66; 6, 1 then reads one byte, and 0
  // ends the program. No stop comes between them, so the address takes effect but the data is
  // never stored.
  char program[] = {7, 3, 0x00, 0x20, 0x66, 6, 1, 0};
  char out[4] = {};
  ASSERT_EQ(i2c_zip(pi, handle, program, sizeof program, out, sizeof out), 1);
  EXPECT_EQ(uint8_t(out[0]), 0xFF) << "the read goes on from 0x0020";
  EXPECT_EQ(chip->contents()[0x20], 0xFF);
  EXPECT_EQ(chip->write_cycles(), 0u);
}

TEST_F(EepromTest, TheFileIsLoadedAndRewrittenAfterEveryWriteCycle) {
  hibtest::TempDir dir;
  const std::string path = dir.path() + "/chip.bin";
  // The temporary stream closes at the end of the statement, so both bytes are on disk before
  // place() loads them. The chip's other 254 bytes stay 0xFF.
  std::ofstream(path, std::ios::binary) << "AB";
  place(256, path);
  EXPECT_EQ(read(0, 3), (std::vector<uint8_t>{'A', 'B', 0xFF}));
  ASSERT_EQ(write(0x0010, {1, 2}), 0);
  // Can be read at once: write() returned after the cycle was over, and the file has been
  // rewritten by then, at the chip's full size.
  std::vector<uint8_t> saved = file_bytes(path);
  ASSERT_EQ(saved.size(), 256u);
  EXPECT_EQ(saved[0], 'A');
  EXPECT_EQ(saved[0x10], 1);
  EXPECT_EQ(saved[0x11], 2);

  place(256, path);  // the chip again, from its file
  EXPECT_EQ(read(0x0010, 2), (std::vector<uint8_t>{1, 2}));

  std::string error;
  std::ofstream(dir.path() + "/big.bin", std::ios::binary) << std::string(300, 'x');
  error.clear();
  // At 0x51 because the fixture's chip holds 0x50; otherwise the occupied address could be the
  // reason for the refusal.
  EXPECT_FALSE(EepromModel::create(hibtest::board(), 1, 0x51, 256, dir.path() + "/big.bin", error));
  EXPECT_EQ(error, "the EEPROM's file " + dir.path() + "/big.bin: is larger than the chip's 256 bytes");
}

// Only making a file tells whether one can be made there, root or not: /proc
// refuses new files whatever its permission bits say.
TEST_F(EepromTest, AFileWhereNoSaveCanBeMadeIsRefusedAtPlacement) {
  // One path doesn't exist and the other does, so both a new file and one that can be loaded are
  // tried.
  for (const std::string file : {"/proc/hibrix-eeprom.bin", "/proc/version"}) {
    std::string error;
    EXPECT_FALSE(EepromModel::create(hibtest::board(), 1, 0x51, 4096, file, error)) << file;
    // rfind with position 0 tests for a prefix; what follows it is left open. The message shows
    // that a save goes through a second file with .new added to the name.
    EXPECT_EQ(error.rfind("the EEPROM's file " + file + ": cannot be saved: " + file + ".new: ", 0), 0u) << error;
  }
  // Where one can, the trial leaves nothing behind.
  hibtest::TempDir dir;
  std::string error;
  ASSERT_TRUE(EepromModel::create(hibtest::board(), 1, 0x51, 256, dir.path() + "/chip.bin", error)) << error;
  EXPECT_NE(::access((dir.path() + "/chip.bin.new").c_str(), F_OK), 0);
}

TEST_F(EepromTest, AFileThatCannotBeSavedShowsInTheStatus) {
  hibtest::TempDir dir;
  const std::string gone = dir.make_dir("gone");
  place(256, gone + "/chip.bin");
  // Removed after placement, so the trial made there succeeds and just the later save fails. rmdir
  // takes only an empty directory, so this also shows that placement left no file in it.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  hibtest::CaptureStdout quiet_stdout;  // the message goes to standard error
  // The write still answers 0: the failed save is no error on the bus and shows in the status
  // alone.
  ASSERT_EQ(write(0x0000, {1}), 0);
  EXPECT_NE(chip->status().find("cannot save to '" + gone + "/chip.bin'"), std::string::npos) << chip->status();
  EXPECT_EQ(chip->lost_output().rfind("cannot save to '" + gone + "/chip.bin'", 0), 0u) << chip->lost_output();
  EXPECT_EQ(chip->contents()[0], 1) << "the chip keeps what was written";
  // A save that works again leaves the file whole.
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  // One byte is written, but the save covers the whole memory, so the byte whose save failed is no
  // longer reported as lost.
  ASSERT_EQ(write(0x0001, {2}), 0);
  EXPECT_EQ(chip->lost_output(), "");
}

TEST_F(EepromTest, LargerChipsHaveLargerPages) {
  EXPECT_EQ(EepromModel::page_size(4096), 32u);
  EXPECT_EQ(EepromModel::page_size(32768), 64u);
  place(65536);
  std::vector<uint8_t> data(100, 7);
  // From 0xFFC0, 64 bytes reach the chip's end and the other 36 wrap to 0xFF80-0xFFA3. 0xFFBF lies
  // between the two runs and stays 0xFF, as does 0x0000, which a write running past the end would
  // have hit.
  ASSERT_EQ(write(0xFFC0, data), 0);
  const std::vector<uint8_t> memory = chip->contents();
  EXPECT_EQ(memory[0xFFBF], 0xFF);
  EXPECT_EQ(memory[0xFFC0], 7);
  EXPECT_EQ(memory[0xFF80], 7) << "a 128-byte page from 0xFF80";
  EXPECT_EQ(memory[0x0000], 0xFF);
}

TEST_F(EepromTest, VerbsStatusAndBoardLine) {
  ASSERT_EQ(chip->perform("set", {"0x10", "0xDE", "0xAD"}), "");
  {
    hibtest::CaptureStdout out;
    ASSERT_EQ(chip->perform("dump", {"0x0C", "20"}), "");
    // Rows hold 16 bytes counted from the address asked for, not from a multiple of 16. So 0x10 is
    // the fifth byte of the row at 0x0C, and the last 4 of the 20 get a short row.
    EXPECT_EQ(out.text(),
              "0x000C: FF FF FF FF DE AD FF FF FF FF FF FF FF FF FF FF\n"
              "0x001C: FF FF FF FF\n");
  }
  // The bytes set by the verb moved no pointer and counted as no write cycle.
  EXPECT_EQ(chip->status(), "4096 bytes, pointer 0x0000, 0 write cycles");
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad_verbs = {
      {{"0x1000", "1"}, "the EEPROM's address must be 0-4095 (decimal or 0x-hex), not '0x1000'"},
      {{"0", "256"}, "a byte must be 0-255 (decimal or 0x-hex), not '256'"},
      {{"0"}, "set takes ADDRESS BYTE..."},
  };
  for (const auto& [args, message] : bad_verbs) EXPECT_EQ(chip->perform("set", args), message);

  std::string error;
  EXPECT_TRUE(make_device(hibtest::board(), "eeprom", {"1", "0x57", "size=8192"}, error)) << error;
  // The range is checked before the power of two: 131072 is a power of two but gets the range
  // message, while 1000 is in range and gets the other. A repeated setting is refused at its
  // second use.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad_lines = {
      {{"1"}, "an EEPROM needs BUS ADDRESS [size=BYTES] [file=PATH]"},
      {{"1", "0x57", "size=1000"}, "the EEPROM's size must be a power of two from 256 to 65536, not '1000'"},
      {{"1", "0x57", "size=131072"}, "the EEPROM's size must be 0-65536 (decimal or 0x-hex), not '131072'"},
      {{"1", "0x57", "colour=red"},
       "an EEPROM's optional settings are size=BYTES and file=PATH, each once, not 'colour=red'"},
      {{"1", "0x57", "size=256", "size=512"},
       "an EEPROM's optional settings are size=BYTES and file=PATH, each once, not 'size=512'"},
      {{"1", "0x50"}, "bus 1 already has a part at address 0x50"},
  };
  for (const auto& [args, message] : bad_lines) {
    // Cleared so that a message left from the case before can't pass for this one's.
    error.clear();
    EXPECT_FALSE(make_device(hibtest::board(), "eeprom", args, error));
    EXPECT_EQ(error, message);
  }
}

}  // namespace
