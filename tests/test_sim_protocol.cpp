// The simulator's commands through its socket, as a raw client sees them: the
// daemon's checks and codes, and what each command does to the board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using hibtest::RawClient;
using hibtest::u32_ext;
using namespace pigd;
using namespace pigd::sim;

// Sends raw commands to the simulator's socket and checks both the answers and their effect on the
// board, which the tests reach directly in the same process. SimProtocol resets the shared board
// and connects a client for each test; its call() sends one command and hands back the result.
// SimBoardReports leaves the socket out and uses callbacks on the board for reports, level changes
// and resets. Since the board outlives each test, settings and attached devices are put back at
// the end.
class SimProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
    ASSERT_TRUE(client.connect(hibtest::server_port()));
  }
  // LinesFollowModePullWriteAndDrivers widens the user mask and I2cHandlesAndWrites adds bus 3.
  // Undoing both here also covers a test that an ASSERT left early.
  void TearDown() override {
    hibtest::board().i2c().set_buses({1});
    hibtest::board().system().use_default_user_mask();
  }

  // Also checks that the answer echoes the command and both parameters. These are EXPECTs, so
  // after a failed exchange the caller still gets a result to compare.
  int32_t call(uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0, const std::vector<uint8_t>& ext = {}) {
    const hibtest::RawResponse response = client.command(cmd, p1, p2, ext);
    EXPECT_TRUE(response.ok) << "no answer to command " << cmd;
    EXPECT_EQ(response.cmd, cmd);
    EXPECT_EQ(response.p1, p1);
    EXPECT_EQ(response.p2, p2);
    return response.result;
  }

  RawClient client;
};

// One command with the result expected for it; `what` names the row when it fails.
struct Case {
  const char* what;
  uint32_t cmd, p1, p2;
  std::vector<uint8_t> ext;
  int32_t result;
};

TEST_F(SimProtocol, EveryCommandChecksLikeTheDaemon) {
  // The rows run in order on one connection and one board. Several limits are tried from both
  // sides: a watchdog of 60000 is taken and 60001 refused, a clock of 4689 Hz is taken and 4688
  // refused, a filter of 300000 is taken and 300001 refused.
  const std::vector<Case> cases = {
      {"MODES ok", wire::kModes, 27, 7, {}, 0},
      {"MODES bad gpio", wire::kModes, 54, 1, {}, wire::kBadGpio},
      {"MODES bad mode", wire::kModes, 4, 8, {}, wire::kBadMode},
      {"MODEG bad gpio", wire::kModeg, 54, 0, {}, wire::kBadGpio},
      {"PUD ok", wire::kPud, 27, 2, {}, 0},
      {"PUD bad gpio", wire::kPud, 54, 0, {}, wire::kBadGpio},
      {"PUD bad pud", wire::kPud, 4, 3, {}, wire::kBadPud},
      {"READ bad gpio", wire::kRead, 54, 0, {}, wire::kBadGpio},
      {"WRITE bad gpio", wire::kWrite, 54, 1, {}, wire::kBadGpio},
      {"WRITE bad level", wire::kWrite, 4, 2, {}, wire::kBadLevel},
      {"WDOG ok", wire::kWdog, 31, 60000, {}, 0},
      {"WDOG off", wire::kWdog, 31, 0, {}, 0},
      {"WDOG bad gpio", wire::kWdog, 32, 100, {}, wire::kBadUserGpio},
      {"WDOG bad timeout", wire::kWdog, 4, 60001, {}, wire::kBadWdogTimeout},
      {"HWVER", wire::kHwver, 0, 0, {}, 0xA02082},
      {"PIGPV", wire::kPigpv, 0, 0, {}, 79},
      {"NB unknown handle", wire::kNb, 31, 1, {}, wire::kBadHandle},
      {"NB huge handle", wire::kNb, 0xFFFFFFFF, 1, {}, wire::kBadHandle},
      {"NC unknown handle", wire::kNc, 31, 0, {}, wire::kBadHandle},
      {"TRIG bad gpio", wire::kTrig, 54, 10, u32_ext(1), wire::kBadUserGpio},
      {"TRIG bad level", wire::kTrig, 4, 10, u32_ext(2), wire::kBadLevel},
      {"TRIG length 0", wire::kTrig, 4, 0, u32_ext(1), wire::kBadPulselen},
      {"TRIG length 101", wire::kTrig, 4, 101, u32_ext(1), wire::kBadPulselen},
      {"I2CO bad address", wire::kI2co, 1, 0x80, u32_ext(0), wire::kBadI2cAddr},
      {"I2CO bad flags", wire::kI2co, 1, 0x27, u32_ext(1), wire::kBadFlags},
      {"I2CO no such bus", wire::kI2co, 0, 0x27, u32_ext(0), wire::kBadI2cBus},
      {"I2CC not open", wire::kI2cc, 5, 0, {}, wire::kBadHandle},
      {"I2CC out of range", wire::kI2cc, 512, 0, {}, wire::kBadHandle},
      {"I2CWD not open", wire::kI2cwd, 5, 0, {1, 2}, wire::kBadHandle},
      {"HC no clock", wire::kHc, 7, 5000, {}, wire::kNotHclkGpio},
      {"HC bad gpio", wire::kHc, 54, 5000, {}, wire::kBadGpio},
      {"HC too slow", wire::kHc, 4, 4688, {}, wire::kBadHclkFreq},
      {"HC too fast", wire::kHc, 4, 250000001, {}, wire::kBadHclkFreq},
      {"HC stop", wire::kHc, 4, 0, {}, 0},
      {"HC lowest", wire::kHc, 4, 4689, {}, 0},
      {"HP no pwm", wire::kHp, 17, 1000, u32_ext(500000), wire::kNotHpwmGpio},
      {"HP bad gpio", wire::kHp, 54, 1000, u32_ext(500000), wire::kBadGpio},
      {"HP bad duty", wire::kHp, 18, 1000, u32_ext(1000001), wire::kBadHpwmDuty},
      {"HP too fast", wire::kHp, 18, 125000001, u32_ext(1), wire::kBadHpwmFreq},
      {"HP stop", wire::kHp, 18, 0, u32_ext(0), 0},
      {"FG ok", wire::kFg, 31, 300000, {}, 0},
      {"FG bad gpio", wire::kFg, 32, 10, {}, wire::kBadUserGpio},
      {"FG too long", wire::kFg, 4, 300001, {}, wire::kBadFilter},
      {"FN ok", wire::kFn, 31, 300000, u32_ext(1000000), 0},
      {"FN bad gpio", wire::kFn, 32, 10, u32_ext(10), wire::kBadUserGpio},
      {"FN steady too long", wire::kFn, 4, 300001, u32_ext(10), wire::kBadFilter},
      {"FN active too long", wire::kFn, 4, 10, u32_ext(1000001), wire::kBadFilter},
      {"PARSE is not dispatched", wire::kParse, 0, 0, {}, wire::kUnknownCommand},
      {"unknown huge", 0xFFFFFFFF, 1, 2, {}, wire::kUnknownCommand},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide those after it.
  for (const Case& c : cases) EXPECT_EQ(call(c.cmd, c.p1, c.p2, c.ext), c.result) << c.what;
}

TEST_F(SimProtocol, LinesFollowModePullWriteAndDrivers) {
  Board& board = hibtest::board();
  EXPECT_EQ(call(wire::kRead, 4), 1) << "gpio 4 pulls up at power-on";
  EXPECT_EQ(call(wire::kRead, 9), 0) << "gpio 9 pulls down at power-on";
  EXPECT_EQ(call(wire::kPud, 4, kPullOff), 0);
  EXPECT_EQ(call(wire::kRead, 4), 0) << "a floating line reads 0";
  // drive() stands for something outside the board holding the line. It sets the level while the
  // line is an input and comes back into view when the line returns to input below.
  board.drivers().drive(4, 1);
  EXPECT_EQ(call(wire::kRead, 4), 1);

  EXPECT_EQ(call(wire::kModeg, 4), int32_t(kInput));
  EXPECT_EQ(call(wire::kWrite, 4, 0), 0);
  EXPECT_EQ(call(wire::kModeg, 4), int32_t(kOutput)) << "WRITE switches the line to output";
  EXPECT_EQ(call(wire::kRead, 4), 0) << "an output shows its latch, not the driver";
  EXPECT_EQ(call(wire::kModes, 4, kInput), 0);
  EXPECT_EQ(call(wire::kRead, 4), 1);

  // Gpio 33 is outside the default mask of 2-27, so WRITE needs the wider mask to reach it.
  board.system().set_user_mask(~uint64_t(0));
  EXPECT_EQ(call(wire::kWrite, 33, 1), 0);
  // Bank 2 starts at gpio 32, so gpio 33 is bit 1, value 2. The cast turns the signed result back
  // into a word of bits.
  EXPECT_EQ(uint32_t(call(wire::kBr2)) & 2u, 2u);
  EXPECT_EQ(uint32_t(call(wire::kBr1)), board.lines().read_bank1());

  // From the pulled-up 1, the steps above give 0 (pull off), 1 (driven), 0 (written) and 1 (input
  // again). Commands that leave the level alone add no entry.
  const std::vector<LevelChange> changes = board.record().level_changes(4);
  ASSERT_EQ(changes.size(), 4u);
  const unsigned levels[] = {0, 1, 0, 1};
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].level, levels[i]) << i;
}

TEST_F(SimProtocol, TriggerPulseHasItsLengthInTheLevelHistory) {
  Board& board = hibtest::board();
  ASSERT_EQ(call(wire::kModes, 23, kOutput), 0);
  ASSERT_EQ(call(wire::kTrig, 23, 10, u32_ext(1)), 0);
  // Waiting for both edges keeps the test from depending on whether TRIG answers before its pulse
  // has ended.
  ASSERT_TRUE(hibtest::wait_until([&] { return board.record().level_changes(23).size() == 2; }));
  const std::vector<LevelChange> pulse = board.record().level_changes(23);
  EXPECT_EQ(pulse[0].level, 1u);
  EXPECT_EQ(pulse[1].level, 0u);
  // Unsigned subtraction gives the right length even if the tick wraps between the two edges.
  EXPECT_EQ(uint32_t(pulse[1].tick - pulse[0].tick), 10u);

  ASSERT_EQ(call(wire::kWrite, 24, 1), 0);
  ASSERT_EQ(call(wire::kTrig, 24, 100, u32_ext(0)), 0);
  // Gpio 24 starts low, so the WRITE is itself a change at index 0. The low pulse is then the
  // changes at 1 and 2, which makes three in all.
  ASSERT_TRUE(hibtest::wait_until([&] { return board.record().level_changes(24).size() == 3; }));
  const std::vector<LevelChange> low = board.record().level_changes(24);
  EXPECT_EQ(low[1].level, 0u);
  EXPECT_EQ(low[2].level, 1u);
  EXPECT_EQ(uint32_t(low[2].tick - low[1].tick), 100u);
}

TEST_F(SimProtocol, HardwareClockAndPwmAreRecorded) {
  Board& board = hibtest::board();
  ASSERT_EQ(call(wire::kHc, 4, 5000), 0);
  ASSERT_EQ(call(wire::kHp, 18, 2000, u32_ext(250000)), 0);
  EXPECT_EQ(board.pwm().hardware_output(4).clock_hz, 5000u);
  EXPECT_EQ(board.pwm().hardware_output(18).pwm_hz, 2000u);
  // Duty is counted in millionths, so 250000 is a quarter of the period.
  EXPECT_EQ(board.pwm().hardware_output(18).pwm_duty, 250000u);
  hibtest::reset_board();
  EXPECT_EQ(board.pwm().hardware_output(18).pwm_hz, 0u);
}

// An I2C device that keeps each write as a separate entry and acknowledges or refuses all of them,
// as chosen at construction. The mutex is there because the board may call write() on another
// thread than the test's; writes() therefore returns a copy.
class RecordingDevice : public I2CDevice {
 public:
  explicit RecordingDevice(bool acknowledge = true) : acknowledge_(acknowledge) {}
  bool write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the answer is given, so refused writes are recorded too.
    writes_.emplace_back(data, data + count);
    return acknowledge_;
  }
  std::vector<std::vector<uint8_t>> writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  const bool acknowledge_;
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> writes_;
};

TEST_F(SimProtocol, I2cHandlesAndWrites) {
  Board& board = hibtest::board();
  auto display = std::make_shared<RecordingDevice>();
  auto deaf = std::make_shared<RecordingDevice>(false);
  board.devices().attach_i2c(1, 0x27, display);
  board.devices().attach_i2c(1, 0x30, deaf);

  // Handles are slot numbers: these three opens take 0, 1 and 2. Closing 1 frees that slot, a
  // second close finds it empty (-25), and the next open gets 1 again although 2 is still in use.
  EXPECT_EQ(call(wire::kI2co, 1, 0x27, u32_ext(0)), 0);
  EXPECT_EQ(call(wire::kI2co, 1, 0x50, u32_ext(0)), 1) << "an open does not probe";
  EXPECT_EQ(call(wire::kI2co, 1, 0x30, u32_ext(0)), 2);
  EXPECT_EQ(call(wire::kI2cc, 1), 0);
  EXPECT_EQ(call(wire::kI2cc, 1), -25);
  EXPECT_EQ(call(wire::kI2co, 1, 0x50, u32_ext(0)), 1) << "the lowest free slot comes first";

  EXPECT_EQ(call(wire::kI2cwd, 0, 0, {0x08, 0x0C, 0x08}), 0);
  EXPECT_EQ(call(wire::kI2cwd, 1, 0, {0x01}), -82) << "nobody at 0x50";
  EXPECT_EQ(call(wire::kI2cwd, 2, 0, {0x01}), -82) << "the device does not acknowledge";
  EXPECT_EQ(call(wire::kI2cwd, 0), -81) << "a write of no bytes";
  // One entry means that the empty write on the same handle was refused before it reached the
  // device.
  ASSERT_EQ(display->writes().size(), 1u);
  EXPECT_EQ(display->writes()[0], (std::vector<uint8_t>{0x08, 0x0C, 0x08}));

  // Bus 3 can be opened once it is listed. The open takes slot 3, the next free one, and a device
  // is found by bus and address together, so 0x27 on bus 3 has nobody to answer.
  board.i2c().set_buses({1, 3});
  EXPECT_EQ(call(wire::kI2co, 3, 0x27, u32_ext(0)), 3);
  EXPECT_EQ(call(wire::kI2cwd, 3, 0, {0x01}), -82) << "the device sits on bus 1, not 3";

  // The board is shared, so the devices are taken off it before the next test.
  board.devices().detach_i2c(1, 0x27);
  board.devices().detach_i2c(1, 0x30);
}

TEST_F(SimProtocol, I2cHandlesRunOutAt512) {
  // Every open names the same bus and address, which shows that handles are not exclusive to a
  // device.
  for (int slot = 0; slot < 512; ++slot) ASSERT_EQ(call(wire::kI2co, 1, 0x10, u32_ext(0)), slot);
  EXPECT_EQ(call(wire::kI2co, 1, 0x10, u32_ext(0)), -24);
  EXPECT_EQ(call(wire::kI2cc, 200), 0);
  // With all the others taken, slot 200 is the only one that can come back.
  EXPECT_EQ(call(wire::kI2co, 1, 0x10, u32_ext(0)), 200);
  // A reset closes the handles that clients left open, here all 512.
  hibtest::reset_board();
  EXPECT_EQ(hibtest::board().i2c().open_i2c_handles(), 0);
}

TEST_F(SimProtocol, I2cBusTimingMakesTheWriteTakeItsTime) {
  Board& board = hibtest::board();
  auto device = std::make_shared<RecordingDevice>();
  board.devices().attach_i2c(1, 0x27, device);
  board.i2c().set_i2c_bus_timing(true);
  ASSERT_EQ(call(wire::kI2co, 1, 0x27, u32_ext(0)), 0);
  const uint64_t before = board.system().now_us();
  EXPECT_EQ(call(wire::kI2cwd, 0, 0, std::vector<uint8_t>(10, 0x55)), 0);
  // Ten data bytes and the address byte make 11. Each takes nine clocks with its acknowledge bit,
  // which is 90 µs at 100 kHz, so the write lasts at least 990 µs. Only a lower bound is checked,
  // as a slow machine may add to it.
  EXPECT_GE(board.system().now_us() - before, 11u * 90u);
  board.i2c().set_i2c_bus_timing(false);
  board.devices().detach_i2c(1, 0x27);
}

TEST_F(SimProtocol, TickCountsFromASetStartAndWraps) {
  Board& board = hibtest::board();
  // The tick passes 0xFFFFFFFF and reads 0 after 20001 µs, soon enough to wait for.
  const uint32_t start = 0xFFFFFFFFu - 20000u;
  // The daemon's tick counts on from the start by the time that has passed
  // since it was set, measured here; it may already have wrapped when the
  // first command is answered on a slow machine.
  const auto set_at = std::chrono::steady_clock::now();
  // An upper bound for how far the tick can have moved: the clock is read before set_tick and
  // again after each TICK answer. The checks add 1 for rounding to whole microseconds.
  auto since_set_us = [&] {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - set_at).count());
  };
  board.timer().set_tick(start);
  const uint32_t before = uint32_t(call(wire::kTick));
  EXPECT_LE(uint32_t(before - start), since_set_us() + 1) << "the tick reads the start set";
  // The start lies in the upper half of the range, so a tick in the lower half must have wrapped.
  ASSERT_TRUE(hibtest::wait_until([&] { return board.system().tick() < 0x80000000u; }, 30));
  const uint32_t after = uint32_t(call(wire::kTick));
  EXPECT_LT(after, 0x80000000u) << "the tick wrapped";
  // The difference is taken modulo 2^32: a tick of 5 after the wrap gives 5 + 20001 = 20006.
  EXPECT_GT(after - start, 20000u) << "and counts on across the wrap";
  EXPECT_LE(uint32_t(after - start), since_set_us() + 1);
  board.timer().set_tick(0);
}

TEST_F(SimProtocol, NotificationSocketGetsReportsForItsMask) {
  Board& board = hibtest::board();
  // The handle belongs to the connection that sends NOIB, and its reports arrive there. A second
  // client is used so that they do not mix with the answers that call() reads.
  RawClient notifications(hibtest::server_port());
  const hibtest::RawResponse opened = notifications.command(wire::kNoib);
  ASSERT_TRUE(opened.ok);
  ASSERT_GE(opened.result, 0);
  const uint32_t handle = uint32_t(opened.result);

  EXPECT_EQ(call(wire::kNb, handle, 1u << 16), 0);
  EXPECT_EQ(board.notify().watched_bits(), 1u << 16);
  // Makes no report of its own, but leaves bit 9 set in the level words checked below.
  board.drivers().drive(9, 1);  // not in the mask
  board.drivers().drive(16, 1);
  board.drivers().drive(16, 0);

  const std::vector<LevelChange> changes = board.record().level_changes(16);
  ASSERT_EQ(changes.size(), 2u);
  for (uint16_t i = 0; i < 2; ++i) {
    const auto report = notifications.read_report();
    ASSERT_TRUE(report) << i;
    EXPECT_EQ(report->seqno, i);
    EXPECT_EQ(report->flags, 0);
    EXPECT_EQ(report->tick, changes[i].tick);
    EXPECT_EQ((report->level >> 16) & 1, changes[i].level);
    EXPECT_EQ((report->level >> 9) & 1, 1u) << "the level word holds every line";
  }

  board.notify().inject_watchdog(16);
  const auto watchdog = notifications.read_report();
  ASSERT_TRUE(watchdog);
  // The low bits of the flags carry the gpio number beside the watchdog bit 0x20, so gpio 16 gives
  // 0x30. The sequence number runs on from the two level reports.
  EXPECT_EQ(watchdog->flags, 0x20 | 16);
  EXPECT_EQ(watchdog->seqno, 2);

  EXPECT_EQ(call(wire::kNp, handle), 0);
  // This rise falls in the pause. Had it been kept for later, the next report would show bit 16
  // high instead of the low from the fall after NB.
  board.drivers().drive(16, 1);
  EXPECT_EQ(call(wire::kNb, handle, 1u << 16), 0);
  board.drivers().drive(16, 0);
  const auto after_pause = notifications.read_report();
  ASSERT_TRUE(after_pause);
  EXPECT_EQ((after_pause->level >> 16) & 1, 0u) << "nothing was reported while paused";

  EXPECT_EQ(call(wire::kNc, handle), 0);
  EXPECT_FALSE(board.notify().notify_is_open(handle));
  EXPECT_EQ(call(wire::kNc, handle), -25);
}

TEST_F(SimProtocol, CommandsAreRecordedInOrder) {
  Board& board = hibtest::board();
  // Drops whatever was recorded before, so that the indices below start at this test's WRITE.
  board.record().clear_record();
  call(wire::kWrite, 4, 1);
  call(wire::kTrig, 4, 10, u32_ext(0));
  call(wire::kRead, 60);
  const std::vector<CommandRecord> record = board.record().commands();
  ASSERT_EQ(record.size(), 3u);
  EXPECT_EQ(record[0].cmd, wire::kWrite);
  EXPECT_EQ(record[1].cmd, wire::kTrig);
  // p3 is the length of the extension: one 32-bit word, 4 bytes.
  EXPECT_EQ(record[1].p3, 4u);
  EXPECT_EQ(record[1].ext, u32_ext(0));
  // Gpio 60 does not exist; a refused command is recorded all the same, with its error code.
  EXPECT_EQ(record[2].result, -3);
  EXPECT_EQ(record[1].seq, record[0].seq + 1);
  EXPECT_EQ(record[0].client, record[2].client);
  EXPECT_GT(record[0].client, 0);
}

// The board on its own, with a sink instead of a socket.
class SimBoardReports : public ::testing::Test {
 protected:
  // No client connects here, so the tests talk to the board through its own calls.
  void SetUp() override { hibtest::reset_board(); }
};

TEST_F(SimBoardReports, SeqnoWrapsAfter65535) {
  Board& board = hibtest::board();
  std::mutex mutex;
  std::vector<uint16_t> seqnos;
  const int handle = board.notify().notify_open([&](uint16_t seqno, uint16_t, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    seqnos.push_back(seqno);
  });
  ASSERT_GE(handle, 0);
  board.notify().notify_begin(unsigned(handle), 1u << 12);
  // The levels run 1, 0, 1 and so on. Gpio 12 starts low, so each drive is a change and makes one
  // report.
  for (int i = 0; i < 65538; ++i) board.drivers().drive(12, unsigned(i & 1) ^ 1);
  // The sink fills `seqnos` by reference, so delivery must finish and the handle close before the
  // vector is read.
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  board.notify().notify_close(unsigned(handle));
  ASSERT_EQ(seqnos.size(), 65538u);
  // 65538 reports go two past the wrap: the last four numbers are 65534, 65535, 0 and 1.
  for (size_t i = 0; i < seqnos.size(); ++i) ASSERT_EQ(seqnos[i], uint16_t(i)) << i;
}

TEST_F(SimBoardReports, ASlowSinkDelaysNothingAndLosesNothing) {
  Board& board = hibtest::board();
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::vector<uint32_t> levels;
  const int handle = board.notify().notify_open([&](uint16_t, uint16_t, uint32_t, uint32_t level) {
    std::unique_lock<std::mutex> lock(mutex);
    // Holds up delivery at the first report until the test sets `released`. The wait gives up the
    // mutex meanwhile, which lets the test take it below.
    released_cv.wait(lock, [&] { return released; });
    levels.push_back(level);
  });
  ASSERT_GE(handle, 0);
  board.notify().notify_begin(unsigned(handle), 1u << 13);
  // Every drive returns although the sink has not taken a single report.
  for (int i = 0; i < 1000; ++i) board.drivers().drive(13, unsigned(i & 1) ^ 1);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // All 1000 drives are done by now, so they cannot have waited for the sink.
    EXPECT_TRUE(levels.empty());
    released = true;
  }
  released_cv.notify_all();
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  board.notify().notify_close(unsigned(handle));
  ASSERT_EQ(levels.size(), 1000u);
  // Report i must show the level of drive i, high for even i, which proves order as well as
  // number.
  for (size_t i = 0; i < levels.size(); ++i) ASSERT_EQ((levels[i] >> 13) & 1, (i & 1) ^ 1) << i;
}

TEST_F(SimBoardReports, NotificationHandlesRunOutAt32) {
  Board& board = hibtest::board();
  std::vector<int> handles;
  // Opens until the board refuses, then checks the code. The number opened is allowed a little
  // play, since other clients may hold slots.
  for (;;) {
    const int handle = board.notify().notify_open([](uint16_t, uint16_t, uint32_t, uint32_t) {});
    if (handle < 0) {
      EXPECT_EQ(handle, -24);
      break;
    }
    handles.push_back(handle);
  }
  EXPECT_LE(handles.size(), 32u);
  EXPECT_GE(handles.size(), 30u) << "the fixture's client holds at most a couple";
  for (int handle : handles) EXPECT_EQ(board.notify().notify_close(unsigned(handle)), 0);
}

TEST_F(SimBoardReports, ListenersSeeChangesInOrderAndMayDriveFromThere) {
  Board& board = hibtest::board();
  std::mutex mutex;
  std::vector<std::pair<unsigned, unsigned>> seen;
  // An echo: line 20 follows line 21, as a device model would.
  const int echo = board.listeners().add_level_listener([&](unsigned gpio, unsigned level, uint32_t) {
    if (gpio == 21) board.drivers().drive(20, level);
  });
  const int log = board.listeners().add_level_listener([&](unsigned gpio, unsigned level, uint32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (gpio == 20 || gpio == 21) seen.emplace_back(gpio, level);
  });
  board.drivers().drive(21, 1);
  board.drivers().drive(21, 0);
  board.listeners().remove_level_listener(echo);
  board.listeners().remove_level_listener(log);
  const std::vector<std::pair<unsigned, unsigned>> expected = {{21, 1}, {20, 1}, {21, 0}, {20, 0}};
  EXPECT_EQ(seen, expected);
}

TEST_F(SimBoardReports, ResetReturnsToPowerOn) {
  Board& board = hibtest::board();
  // Each of these steps moves something away from its power-on state, so that the checks after the
  // reset cannot pass on values that were never touched.
  board.lines().write(5, 1);
  board.lines().set_pull(3, kPullDown);
  board.drivers().drive(10, 1);
  board.notify().set_glitch_filter(10, 100);
  board.lines().set_watchdog(10, 100);
  std::atomic<bool> ran{false};
  // Due in 200 ms, long enough that the reset comes first in a normal run.
  board.timer().schedule_in(200000, [&] { ran = true; });
  std::atomic<int> resets{0};
  const int listener = board.listeners().add_reset_listener([&] { ++resets; });
  board.system().reset();
  board.listeners().remove_reset_listener(listener);
  EXPECT_EQ(board.lines().get_mode(5), int(kInput));
  EXPECT_EQ(board.lines().output_latch(5), 0u);
  // Gpio 3 is pulled up at power-on, so reading 1 shows that the pull-down set above is gone.
  EXPECT_EQ(board.lines().read(3), 1);
  EXPECT_FALSE(board.drivers().driven(10));
  EXPECT_EQ(board.lines().read(10), 0);
  EXPECT_EQ(board.notify().glitch_steady(10), 0u);
  EXPECT_EQ(board.lines().watchdog_timeout(10), 0u);
  EXPECT_TRUE(board.record().level_changes().empty());
  EXPECT_TRUE(board.record().commands().empty());
  EXPECT_EQ(resets.load(), 1);
  // 300 ms outlasts the 200 ms delay, so an action that survived the reset would have run by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ran.load()) << "reset cancels pending actions";
}

}  // namespace
