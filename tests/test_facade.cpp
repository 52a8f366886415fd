// The facade and the daemon backend against the in-process simulated board:
// what reaches the daemon (judged from the board's command record), which
// failures are reported on the console, the greeting, the trampoline and the
// delays.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_log.h"
#include "connected_test.h"
#include "hibcall.h"
#include "hibi2c.h"
#include "hibpin.h"
#include "libhibrix.h"
#include "pigd/wire_extension.hpp"
#include "sim_fixture.h"

using hibrix::bcm_t;
using hibtest::commands_of;
using namespace hibtest::cmd;

namespace {

// Gives 0 both for an extension that is not exactly 4 bytes and for a word that is itself 0, so
// the tests check the extension's size as well before they rely on the word.
uint32_t ext_word(const pigd::CommandRecord& record) {
  return record.ext.size() == 4 ? pigd::wire::ExtensionReader(record.ext).u32() : 0;
}

class FacadeTest : public hibtest::ConnectedTest {};

// ---- forwarding and argument order ------------------------------------------

struct Forwarding {
  const char* name;
  std::function<int()> call;
  // Compared field by field with the board's record of the call, so a forwarder that swapped its
  // arguments fails here even if the daemon accepted them.
  uint32_t cmd, p1, p2;
  std::optional<uint32_t> ext;  // the 4-byte extension word, when the command has one
};

// Each row is made with valid arguments, so the daemon's answer is a success and the test can
// follow one number all the way back: recorded result, then the facade's return value.
TEST_F(FacadeTest, EachForwarderSendsOneCommandWithItsArgumentsInOrder) {
  const std::vector<Forwarding> cases = {
      {"set_io_mode", [] { return hibrix::set_io_mode(bcm_t(17), hibrix::IO_OUT); }, kModes, 17, 1, {}},
      {"get_io_mode", [] { return hibrix::get_io_mode(bcm_t(22)); }, kModeg, 22, 0, {}},
      {"set_pud_mode", [] { return hibrix::set_pud_mode(bcm_t(27), hibrix::PUD_UP); }, kPud, 27, 2, {}},
      {"set_glitch_filter", [] { return hibrix::set_glitch_filter(bcm_t(17), 500); }, kFg, 17, 500, {}},
      {"set_noise_filter", [] { return hibrix::set_noise_filter(bcm_t(17), 1000, 2000); }, kFn, 17, 1000, 2000u},
      {"get_level", [] { return hibrix::get_level(bcm_t(21)); }, kRead, 21, 0, {}},
      {"set_level", [] { return hibrix::set_level(bcm_t(23), 1); }, kWrite, 23, 1, {}},
      // The free function takes the pulse length first; the daemon gets it as p2, the level in the extension.
      {"trigger_level", [] { return hibrix::trigger_level(bcm_t(24), 10, 1); }, kTrig, 24, 10, 1u},
      {"hardware_clock", [] { return hibrix::hardware_clock(bcm_t(4), 5000); }, kHc, 4, 5000, {}},
      {"hardware_PWM", [] { return hibrix::hardware_PWM(bcm_t(18), 1000, 250000); }, kHp, 18, 1000, 250000u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the record would grow from row to row, and the count of exactly one command
    // below would fail from the second row on.
    hibtest::board().record().clear_record();
    int result = c.call();
    auto sent = hibtest::board().record().commands();
    // Fatal, because the lines below read sent[0], which does not exist when nothing was sent.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, c.cmd);
    EXPECT_EQ(sent[0].p1, c.p1);
    EXPECT_EQ(sent[0].p2, c.p2);
    // An absent extension and an extension holding 0 are different things on the wire. The
    // optional keeps them apart: the noise filter expects the word 2000, the glitch filter expects
    // no bytes at all.
    if (c.ext) {
      EXPECT_EQ(sent[0].ext.size(), 4u);
      EXPECT_EQ(ext_word(sent[0]), *c.ext);
    } else {
      EXPECT_TRUE(sent[0].ext.empty());
    }
    EXPECT_GE(sent[0].result, 0);
    EXPECT_EQ(result, sent[0].result) << "the daemon's result comes back unchanged";
  }
}

TEST_F(FacadeTest, TriggerLevelGivesAPulseOfTheAskedLengthAtTheAskedLevel) {
  ASSERT_EQ(hibrix::set_io_mode(bcm_t(24), hibrix::IO_OUT), 0);
  ASSERT_EQ(hibrix::set_level(bcm_t(24), 0), 0);
  // Setting the mode and the starting level is kept out of the record, so the pulse alone accounts
  // for the changes counted below: up to 1, then back to 0.
  hibtest::board().record().clear_record();

  ASSERT_EQ(hibrix::trigger_level(bcm_t(24), 10, 1), 0);

  // The call returns without waiting for the pulse's end to be recorded, so the test polls for the
  // second change. It waits for at least two and then asks for exactly two, which also catches a
  // surplus change.
  ASSERT_TRUE(hibtest::wait_until([] { return hibtest::board().record().level_changes(24).size() >= 2; }, 5.0));
  auto changes = hibtest::board().record().level_changes(24);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].level, 1u);
  EXPECT_EQ(changes[1].level, 0u);
  // Unsigned subtraction stays right when the tick wraps between the two changes: from 4294967292
  // to 6 it gives 10.
  uint32_t width = changes[1].tick - changes[0].tick;
  // The board stamps the pulse's end at its due time; the margin only covers a late timer.
  EXPECT_GE(width, 10u);
  EXPECT_LE(width, 1000u);
}

// The level is read back at 1 and again at 0, so a getter that returned a constant or a remembered
// first answer would fail.
TEST_F(FacadeTest, GetIoModeAndGetLevelReturnWhatTheDaemonHolds) {
  hibrix::set_io_mode(bcm_t(23), hibrix::IO_OUT);
  hibrix::set_level(bcm_t(23), 1);
  EXPECT_EQ(hibrix::get_io_mode(bcm_t(23)), 1);
  EXPECT_EQ(hibrix::get_level(bcm_t(23)), 1);
  hibrix::set_level(bcm_t(23), 0);
  EXPECT_EQ(hibrix::get_level(bcm_t(23)), 0);
}

TEST_F(FacadeTest, GetCurrentTickIsTheBoardsTickAndStaysSilent) {
  hibtest::board().timer().set_tick(0xF0000000u);  // above INT_MAX: the full unsigned range comes through
  hibtest::CaptureStdout capture;
  // Seen as a signed int, 0xF0000000 is -268435456, which looks like one of the negative failure
  // codes. The tick must therefore not go through the error reporting, and the empty capture shows
  // that it does not.
  uint32_t tick = hibrix::get_current_tick();
  EXPECT_EQ(capture.text(), "");
  auto sent = commands_of(kTick);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(tick, static_cast<uint32_t>(sent[0].result));
  EXPECT_GE(tick, 0xF0000000u);
}

TEST_F(FacadeTest, I2cOpenSendsBusThenAddressWithFlagsZeroAndStoresTheHandle) {
  hibI2C device;
  device.address = 39;
  device.bus = 1;
  // A value no successful open returns, so the check of device.handle further down proves that
  // i2c_open stored it.
  device.handle = -1;
  int result = hibrix::i2c_open(device);
  auto opens = commands_of(kI2co);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].p1, 1u);
  EXPECT_EQ(opens[0].p2, 39u);
  ASSERT_EQ(opens[0].ext.size(), 4u);
  EXPECT_EQ(ext_word(opens[0]), 0u);
  ASSERT_GE(result, 0);
  EXPECT_EQ(device.handle, result);

  char bytes[] = {0x01, 0x02, 0x03};
  {
    hibtest::CaptureStdout capture;
    // The open succeeded although no device is there; the missing device shows only at the first
    // write. The inner scope limits the capture to this one call.
    EXPECT_EQ(hibrix::i2c_write_device(device, bytes, 3), -82) << "nothing answers at address 39";
    EXPECT_EQ(capture.text(), "Error: I2C write failed\n");
  }
  auto writes = commands_of(kI2cwd);
  ASSERT_EQ(writes.size(), 1u);
  // A write that fails still reaches the daemon and is recorded, so its handle and its payload can
  // be checked here. The bytes travel as the extension, without the bus or the address.
  EXPECT_EQ(writes[0].p1, static_cast<uint32_t>(device.handle));
  EXPECT_EQ(writes[0].ext, (std::vector<uint8_t>{1, 2, 3}));

  EXPECT_EQ(hibrix::i2c_close(device), 0);
  auto closes = commands_of(kI2cc);
  ASSERT_EQ(closes.size(), 1u);
  // The handle is read after the close, so this also requires i2c_close to leave device.handle as
  // it was.
  EXPECT_EQ(closes[0].p1, static_cast<uint32_t>(device.handle));
}

// The facade does not stop a write on a device that failed to open. The stored code goes out as
// the handle, -74 becoming 4294967222 as an unsigned word, and the daemon refuses it with -25. The
// caller therefore sees two messages, one for each call.
TEST_F(FacadeTest, AFailedI2cOpenLeavesItsCodeAsTheHandleAndTheWriteUsesIt) {
  hibI2C device;
  device.address = 39;
  device.bus = 7;  // no such bus on the board
  hibtest::CaptureStdout capture;
  int result = hibrix::i2c_open(device);
  char byte = 0x08;
  int written = hibrix::i2c_write_device(device, &byte, 1);
  EXPECT_EQ(capture.text(), "Error: bad I2C bus\nError: unknown handle\n");
  EXPECT_EQ(result, -74);
  EXPECT_EQ(device.handle, -74);
  EXPECT_EQ(written, -25);
  auto writes = commands_of(kI2cwd);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].p1, static_cast<uint32_t>(-74));
}

TEST_F(FacadeTest, WaitForEdgeIsOneWhenTheEdgeComesAndZeroOnTimeout) {
  // Line 20 rests low on its power-on pull-down. The line's level must not
  // change while nothing watches it: the client library compares each report
  // with the last level it was told, so an unreported change would hide the edge.
  constexpr unsigned kLine = 20;
  ASSERT_EQ(hibrix::get_level(bcm_t(kLine)), 0);

  // Raise the line once the client watches it, so the edge cannot come too early.
  std::thread raiser([] {
    // If the watch never begins, the line is left alone and the wait below runs into its own
    // timeout, so the test fails instead of hanging.
    if (hibtest::wait_until([] { return hibtest::watched(kLine); }, 10.0))
      hibtest::board().drivers().drive(kLine, 1);
  });
  int came = hibrix::wait_for_edge(bcm_t(kLine), hibrix::EDGE_RISING, 10.0);
  // Joined before anything is checked: destroying a thread that is still joinable would end the
  // whole test program.
  raiser.join();
  EXPECT_EQ(came, 1);

  // The line is still driven high and nothing lowers it, so no falling edge can come and the short
  // timeout decides.
  EXPECT_EQ(hibrix::wait_for_edge(bcm_t(kLine), hibrix::EDGE_FALLING, 0.2), 0);
}

// ---- which failures are reported ------------------------------------------------

struct Failure {
  const char* name;
  std::function<int()> call;
  int code;
  const char* output;  // exact console output
};

TEST_F(FacadeTest, FailuresAreReportedWithTheClientLibrarysTextExceptGetLevel) {
  const std::vector<Failure> cases = {
      {"set_io_mode", [] { return hibrix::set_io_mode(bcm_t(99), hibrix::IO_IN); }, -3, "Error: GPIO not 0-53\n"},
      {"get_io_mode", [] { return hibrix::get_io_mode(bcm_t(99)); }, -3, "Error: GPIO not 0-53\n"},
      {"set_pud_mode", [] { return hibrix::set_pud_mode(bcm_t(17), hibrix::pud_t(5)); }, -6, "Error: pud not 0-2\n"},
      {"set_glitch_filter", [] { return hibrix::set_glitch_filter(bcm_t(40), 100); }, -2, "Error: GPIO not 0-31\n"},
      {"set_noise_filter", [] { return hibrix::set_noise_filter(bcm_t(17), 400000, 0); }, -125,
       "Error: bad filter parameter\n"},
      {"set_level", [] { return hibrix::set_level(bcm_t(17), 2); }, -5, "Error: level not 0-1\n"},
      {"trigger_level", [] { return hibrix::trigger_level(bcm_t(17), 0, 1); }, -46,
       "Error: trigger pulse length not 1-100\n"},
      {"hardware_clock", [] { return hibrix::hardware_clock(bcm_t(17), 5000); }, -94,
       "Error: GPIO has no hardware clock\n"},
      {"cancel_callback", [] { return hibrix::cancel_callback(987654); }, -2010, "Error: callback not found\n"},
      {"i2c_close", [] {
         hibI2C device;
         // Set by hand without an open, so the daemon has no such handle and answers -25.
         device.handle = 300;
         return hibrix::i2c_close(device);
       }, -25, "Error: unknown handle\n"},
      {"get_level", [] { return hibrix::get_level(bcm_t(99)); }, -3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so the text holds the output of that one call.
    hibtest::CaptureStdout capture;
    int result = c.call();
    EXPECT_EQ(capture.text(), c.output);
    EXPECT_EQ(result, c.code);
  }
}

// ---- greeting -----------------------------------------------------------------------

TEST_F(FacadeTest, GreetWritesBannerAndTheVersionsOfDaemonBoardAndInterface) {
  hibtest::CaptureStdout capture;
  hibrix::greet();
  // The hardware revision is taken from the simulated board, while the other lines are fixed text.
  const std::string expected = hibrix::banner() + "\n" + "gpio:\t79\n" + "hw rev:\t" +
                               std::to_string(static_cast<int>(hibtest::board().system().hardware_revision())) + "\n" +
                               "deamon:\t17\n" + "\n\n";
  EXPECT_EQ(capture.text(), expected);
}

// ---- trampoline -----------------------------------------------------------------------

struct RecordingReceiver : hibCall {
  // Guards calls, which the callback thread appends to while the test's thread polls it.
  std::mutex lock;
  std::vector<std::pair<unsigned, unsigned>> calls;  // (pin, level)
  void trigger(bcm_t pin, unsigned level) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.emplace_back(pin, level);
  }
  // Returns a copy, so the caller can index it after the lock is released, even if another call
  // arrives meanwhile.
  std::vector<std::pair<unsigned, unsigned>> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }
};

TEST(Trampoline, ANullReceiverWritesTheFailLineWithTheGpioAppended) {
  hibtest::CaptureStdout capture;
  // Called directly with the arguments of a client library callback; the last one is the user
  // pointer that carries the receiver.
  hibrix::trigger(0, 17, 1, 12345, nullptr);
  EXPECT_EQ(capture.text(), "-- ONPULSE FAIL17\n");
}

TEST(Trampoline, AReceiverGetsPinAndLevelAsReported) {
  RecordingReceiver receiver;
  hibtest::CaptureStdout capture;
  // Level 2 is no line level but the report of a watchdog timeout, and it must arrive as 2, not be
  // folded into 0 or 1.
  for (unsigned level : {0u, 1u, 2u}) hibrix::trigger(3, 27, level, 999, &receiver);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(receiver.seen(), (std::vector<std::pair<unsigned, unsigned>>{{27, 0}, {27, 1}, {27, 2}}));
}

TEST_F(FacadeTest, SetCallbackDeliversTheLinesEdgesToTheReceiver) {
  RecordingReceiver receiver;
  hibrix::set_io_mode(bcm_t(6), hibrix::IO_IN);
  // The pull-up puts the line at 1 before it is driven low, so that driving it is a real falling
  // edge.
  hibrix::set_pud_mode(bcm_t(6), hibrix::PUD_UP);
  int id = hibrix::set_callback(bcm_t(6), &receiver, hibrix::EDGE_EITHER);
  ASSERT_GE(id, 0);
  hibtest::board().drivers().drive(6, 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return !receiver.seen().empty(); }, 5.0));
  EXPECT_EQ(receiver.seen()[0], (std::pair<unsigned, unsigned>{6, 0}));
  // A watchdog report changes no level, yet it comes through the same callback, with 2 in place of
  // the level.
  hibtest::board().notify().inject_watchdog(6);
  ASSERT_TRUE(hibtest::wait_until([&] { return receiver.seen().size() >= 2; }, 5.0));
  EXPECT_EQ(receiver.seen()[1], (std::pair<unsigned, unsigned>{6, 2}));
  // Back to the pull's level while watched, so the client's idea of the line stays true.
  hibtest::board().drivers().release(6);
  ASSERT_TRUE(hibtest::wait_until([&] { return receiver.seen().size() >= 3; }, 5.0));
  EXPECT_EQ(receiver.seen()[2], (std::pair<unsigned, unsigned>{6, 1}));
  EXPECT_EQ(hibrix::cancel_callback(id), 0);
}

// A receiver that holds the callback thread for a while in its first call,
// or cancels its own pin's callback from inside it.
struct LingeringReceiver : hibCall {
  // Owned by the receiver itself, so that trigger can destroy the pin, and with it the callback,
  // from inside the call.
  std::unique_ptr<hibPinIn> pin;
  bool cancel_itself = false;
  std::atomic<bool> entered{false}, left{false};
  void trigger(bcm_t, unsigned) override {
    // Only the first call lingers. Later reports, such as the one a released line may cause,
    // return at once.
    if (entered.exchange(true)) return;
    if (cancel_itself) {
      pin.reset();
    } else {
      // Long enough for the test to destroy the pin while this call is still running. A cancel
      // that did not wait would return with left still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    left = true;
  }
};

// Destroying an input pin cancels its callback and returns only once the
// callback thread has left the receiver, so the receiver may go next. A
// receiver that cancels from inside its own call does not wait for itself
// (that call is made here through the trampoline, on a thread of the test's).
TEST_F(FacadeTest, CancellingACallbackWaitsForTheCallInFlightExceptItsOwn) {
  for (bool cancel_itself : {false, true}) {
    SCOPED_TRACE(cancel_itself ? "cancelled from its own call" : "cancelled from another thread");
    hibtest::reset_board();
    // Shared with the detached thread below, so the receiver outlives this round even if that
    // thread is still stuck in its call.
    auto receiver = std::make_shared<LingeringReceiver>();
    receiver->cancel_itself = cancel_itself;
    receiver->pin = std::make_unique<hibPinIn>(bcm_t(6), hibrix::PUD_UP);
    // The other-thread round drives the line low, which a callback for rising edges alone would
    // not report.
    ASSERT_GE(receiver->pin->set_callback(receiver.get(), cancel_itself ? hibrix::EDGE_RISING : hibrix::EDGE_EITHER), 0);
    if (cancel_itself) {
      // Detached rather than joined: a cancel that waited for its own call would never return, and
      // a join would hang with it, whereas the poll below fails after its limit.
      std::thread([receiver] { hibrix::trigger(0, 6, 0, 0, receiver.get()); }).detach();
      EXPECT_TRUE(hibtest::wait_until([&] { return receiver->left.load(); }, 10.0)) << "it waited for itself";
      continue;
    }
    hibtest::board().drivers().drive(6, 0);
    ASSERT_TRUE(hibtest::wait_until([&] { return receiver->entered.load(); }, 10.0));
    receiver->pin.reset();
    // Checked at once, without polling, because the wait has to happen inside the pin's
    // destruction.
    EXPECT_TRUE(receiver->left) << "the cancel returned while the callback was still running";
    hibtest::board().drivers().release(6);
  }
}

// ---- delays ---------------------------------------------------------------------------

struct Split {
  const char* name;
  hibrix::delay_interval got, want;
};

// The largest count shows why the split comes first: 4294967295 ms is 4294967 s and 295 ms, so
// 295000000 ns. Turning the whole count into nanoseconds would not fit in 32 bits. The nanoseconds
// stay below one full second, as nanosleep requires.
TEST(Delays, CountsSplitIntoSecondsAndNanosecondsWithoutOverflow) {
  const std::vector<Split> cases = {
      {"millis 1500", hibrix::split_millis(1500), {1, 500000000}},
      {"micros 2500000", hibrix::split_micros(2500000), {2, 500000000}},
      {"micros 999", hibrix::split_micros(999), {0, 999000}},
      {"millis 0", hibrix::split_millis(0), {0, 0}},
      {"seconds 7", hibrix::split_seconds(7), {7, 0}},
      {"millis max", hibrix::split_millis(UINT_MAX), {4294967, 295000000}},
      {"micros max", hibrix::split_micros(UINT_MAX), {4294, 967295000}},
      {"seconds max", hibrix::split_seconds(UINT_MAX), {4294967295u, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.seconds, c.want.seconds);
    EXPECT_EQ(c.got.nanoseconds, c.want.nanoseconds);
  }
}

// Converted to unsigned, -1 ms would be 4294967295 ms, nearly 50 days, so a missing sign check
// would show as a test that does not end.
TEST(Delays, ADevicesSignedTimeSleepsOnlyWhenPositive) {
  // Taken as unsigned, each of these would sleep for weeks.
  for (int ms : {0, -1, INT_MIN}) hibrix::sleep_millis(ms);
  const auto start = std::chrono::steady_clock::now();
  hibrix::sleep_millis(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

// A handler has to be installed, even an empty one: the default action of SIGUSR1 ends the
// process, and an ignored signal would not interrupt the sleep.
void ignore_signal(int) {}

TEST(Delays, ASignalDoesNotShortenADelay) {
  struct sigaction quiet {}, previous{};
  quiet.sa_handler = ignore_signal;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;  // no SA_RESTART: nanosleep fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &previous), 0);

  using clock = std::chrono::steady_clock;
  std::atomic<bool> done{false};
  // A plain variable is enough: the sleeper writes it and the test reads it only after the join.
  clock::duration slept{};
  std::thread sleeper([&] {
    auto start = clock::now();
    hibrix::delay_millis(200);
    slept = clock::now() - start;
    done = true;
  });
  pthread_t target = sleeper.native_handle();
  int sent = 0;
  // One signal about every 20 ms, so a 200 ms delay is interrupted several times. The test asks
  // for only three, which leaves room for a slow machine.
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Sent to the sleeping thread itself, not to the process, where another thread could take it.
    // The thread's id stays valid until the join, even if it ends just after the check of done.
    if (!done && pthread_kill(target, SIGUSR1) == 0) ++sent;
  }
  sleeper.join();
  // The old handling returns only after the join, when no signal can still be pending for the
  // sleeper.
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GE(sent, 3);
  // A delay that gave up at the first interruption would last only about 20 ms; the time left over
  // has to be slept as well.
  EXPECT_GE(slept, std::chrono::milliseconds(200));
}

}  // namespace
