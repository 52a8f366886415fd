// Software PWM, servo pulses and the hardware PWM and clock through the
// daemon's own C client library (and its Python client): the daemon's checks,
// codes and answers, and the edges each output makes on the board's timeline,
// which the record, the reports and the line's reads agree on.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client_test.h"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_report.hpp"
#include "report_log.h"
#include "sim_fixture.h"
#include "timed_outputs_client.h"

namespace {

using pigd::sim::Board;
using pigd::sim::LevelChange;
namespace wire = pigd::wire;

// Fixture for tests that drive one shared simulated board through the C client. Each test starts
// with an empty record of level changes, so a count or an index into the record refers to that
// test's own edges, and the board is reset afterwards.
class SimPwm : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp returns only from that function. The macro makes this
    // one return too, before the record is touched.
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    hibtest::board().record().clear_record();
  }
  void TearDown() override { hibtest::reset_board(); }

  // Waits for `count` level changes of `gpio` in the record.
  static std::vector<LevelChange> changes(unsigned gpio, size_t count) {
    // The wait uses EXPECT because an ASSERT cannot return from a function with a value. After a
    // timeout the list is shorter than `count`, which callers must allow for. A line that keeps
    // running may have made more changes by the second read, so the surplus is cut off. The list
    // starts at the last clear_record, not at the time of the call.
    Board& board = hibtest::board();
    EXPECT_TRUE(hibtest::wait_until([&] { return board.record().level_changes(gpio).size() >= count; }))
        << "gpio " << gpio << " made " << board.record().level_changes(gpio).size() << " of " << count << " changes";
    std::vector<LevelChange> seen = board.record().level_changes(gpio);
    if (seen.size() > count) seen.resize(count);
    return seen;
  }

  // The changes alternate, rise at whole periods from board time 0 (plus
  // `origin_tick`) and stay high `high_us` of every `period_us`.
  static void expect_waveform(const std::vector<LevelChange>& seen, uint32_t origin_tick, uint32_t period_us,
                              uint32_t high_us) {
    // Four changes cover two rises and two falls, so both the high time and the period are put to
    // the test. The ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
      const LevelChange& c = seen[i];
      SCOPED_TRACE("change " + std::to_string(i));
      if (i > 0) {
        EXPECT_NE(c.level, seen[i - 1].level);
      }
      // Unsigned subtraction gives the right distance even if the 32-bit tick wraps between the
      // origin and the change. With a period of 1250 and 310 high, a rise 2500 after the origin
      // leaves 0 and the fall at 2810 leaves 310. The remainder is below the period, so a line
      // that is high for the whole period cannot be described this way.
      const uint32_t since_origin = c.tick - origin_tick;
      EXPECT_EQ(since_origin % period_us, c.level ? 0u : high_us);
    }
  }
};

// One row of a call table. `result` is filled by making the call right in the row, so building the
// table is what runs the commands.
struct Call {
  const char* what;
  int result;
  int expected;
};

// Compares only after the whole table has run, so a wrong answer in one row does not stop the
// later calls.
void expect_calls(const std::vector<Call>& calls) {
  for (const Call& c : calls) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST_F(SimPwm, SoftwarePwmAnswersLikeTheDaemon) {
  // Bank 2 permitted, so that the commands' own range checks answer for it.
  hibtest::board().system().set_user_mask(~uint64_t(0));
  expect_calls({
      {"PRG default", get_PWM_range(pi, 17), 255},
      {"PFG default", get_PWM_frequency(pi, 17), 800},
      {"PRRG default", get_PWM_real_range(pi, 17), 250},
      {"GDC before PWM", get_PWM_dutycycle(pi, 17), wire::kNotPwmGpio},
      {"PWM", set_PWM_dutycycle(pi, 17, 128), 0},
      {"GDC", get_PWM_dutycycle(pi, 17), 128},
      {"MODEG after PWM", get_mode(pi, 17), int(pigd::kOutput)},
      {"PWM above range", set_PWM_dutycycle(pi, 17, 256), wire::kBadDutycycle},
      {"PWM bank 2", set_PWM_dutycycle(pi, 32, 1), wire::kBadUserGpio},
      {"PRS too small", set_PWM_range(pi, 17, 24), wire::kBadDutyrange},
      {"PRS too large", set_PWM_range(pi, 17, 40001), wire::kBadDutyrange},
      {"PRS gives the real range", set_PWM_range(pi, 17, 1000), 250},
      {"PRS rescales the dutycycle", get_PWM_dutycycle(pi, 17), 1000 * 128 / 255},
      {"PRG", get_PWM_range(pi, 17), 1000},
      {"PRS on a line without PWM", set_PWM_range(pi, 22, 100), 250},
      {"PRG keeps it", get_PWM_range(pi, 22), 100},
      {"PWM 0 keeps the line PWM", set_PWM_dutycycle(pi, 17, 0), 0},
      {"GDC after PWM 0", get_PWM_dutycycle(pi, 17), 0},
      {"getters on bank 2", get_PWM_range(pi, 40), wire::kBadUserGpio},
      {"PFG bank 2", get_PWM_frequency(pi, 40), wire::kBadUserGpio},
      {"PRRG bank 2", get_PWM_real_range(pi, 40), wire::kBadUserGpio},
      {"GDC bank 2", get_PWM_dutycycle(pi, 40), wire::kBadUserGpio},
      {"WRITE", gpio_write(pi, 17, 1), 0},
      {"GDC after WRITE", get_PWM_dutycycle(pi, 17), wire::kNotPwmGpio},
  });
}

// Each setting is read back through both getters. The real range is the period counted in 5 µs
// samples: 320 Hz is 3125 µs, so 625.
TEST_F(SimPwm, FrequencyPicksTheNearestOfTheDaemonsTable) {
  struct Case {
    unsigned asked;
    int chosen;
    int real_range;
  };
  // The cases sit around the midpoints between neighbouring frequencies. 900 is halfway between
  // 800 and 1000 and gives 1000, while 850 is nearer to 800. Requests beyond either end, such as
  // 1000000 or 0, give the highest or the lowest entry.
  const Case cases[] = {
      {8000, 8000, 25}, {1000000, 8000, 25}, {6000, 8000, 25},  // a tie goes to the higher
      {5999, 4000, 50}, {900, 1000, 200},   {850, 800, 250},   {10, 10, 20000},
      {1, 10, 20000},   {0, 10, 20000},     {333, 320, 625},   {45, 50, 4000},  {44, 40, 5000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_PWM_frequency(pi, 9, c.asked), c.chosen) << c.asked;
    EXPECT_EQ(get_PWM_frequency(pi, 9), c.chosen) << c.asked;
    EXPECT_EQ(get_PWM_real_range(pi, 9), c.real_range) << c.asked;
  }
  hibtest::board().system().set_user_mask(~uint64_t(0));
  EXPECT_EQ(set_PWM_frequency(pi, 32, 800), wire::kBadUserGpio) << "its own range check, with bank 2 permitted";
}

TEST_F(SimPwm, SoftwarePwmEdgesAreOnTheSampleGrid) {
  Board& board = hibtest::board();
  // The tick that belongs to board time 0. Software PWM periods are counted from there, not from
  // the moment the command arrives.
  const uint32_t origin = board.timer().tick_at(0);
  // 800 Hz, real range 250: 64 of 255 is 62 samples of 5 µs high in 1250 µs.
  ASSERT_EQ(set_PWM_dutycycle(pi, 17, 64), 0);
  expect_waveform(changes(17, 8), origin, 1250, 62 * 5);

  // Another line at another frequency rises on the same grid.
  ASSERT_EQ(set_PWM_frequency(pi, 18, 8000), 8000);
  // With the range equal to the real range, a dutycycle counts samples directly: 5 is 5 samples,
  // or 25 µs of the 125 µs period.
  ASSERT_EQ(set_PWM_range(pi, 18, 25), 25);
  ASSERT_EQ(set_PWM_dutycycle(pi, 18, 5), 0);
  expect_waveform(changes(18, 8), origin, 125, 25);

  // A new dutycycle shows from the next period on; the grid stays.
  ASSERT_EQ(set_PWM_dutycycle(pi, 17, 200), 0);  // 196 samples
  // Read after the command was answered, so an edge at least one period past this tick belongs to
  // the new dutycycle. Earlier edges may still follow the old one and are dropped below. The
  // signed difference keeps that comparison right across a tick wrap.
  const uint32_t answered = get_current_tick(pi);
  board.record().clear_record();
  // Twelve changes are six periods, which leaves more than the four that expect_waveform needs
  // once the first period is dropped.
  std::vector<LevelChange> later = changes(17, 12);
  while (!later.empty() && int32_t(later.front().tick - answered) < 1250) later.erase(later.begin());
  expect_waveform(later, origin, 1250, 196 * 5);
}

TEST_F(SimPwm, FullAndZeroDutyAreSteadyAndAModeChangeStopsPwm) {
  Board& board = hibtest::board();
  ASSERT_EQ(set_PWM_dutycycle(pi, 20, 255), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return gpio_read(pi, 20) == 1; }));
  const size_t after_rise = board.record().level_changes(20).size();
  ASSERT_EQ(set_PWM_dutycycle(pi, 21, 10), 0);  // a running line to wait on
  changes(21, 6);
  EXPECT_EQ(board.record().level_changes(20).size(), after_rise) << "a full dutycycle never falls";

  ASSERT_EQ(set_PWM_dutycycle(pi, 20, 0), 0);
  EXPECT_EQ(gpio_read(pi, 20), 0);

  ASSERT_EQ(set_mode(pi, 21, pigd::kInput), 0);
  EXPECT_EQ(get_PWM_dutycycle(pi, 21), wire::kNotPwmGpio);
  EXPECT_EQ(get_mode(pi, 21), int(pigd::kInput));
  const size_t stopped = board.record().level_changes(21).size();
  ASSERT_EQ(set_PWM_dutycycle(pi, 22, 10), 0);
  changes(22, 6);
  EXPECT_EQ(board.record().level_changes(21).size(), stopped);
}

TEST_F(SimPwm, ServoPulsesEveryTwentyMilliseconds) {
  Board& board = hibtest::board();
  board.system().set_user_mask(~uint64_t(0));  // SERVO's own range check on bank 2
  expect_calls({
      {"GPW before SERVO", get_servo_pulsewidth(pi, 23), wire::kNotServoGpio},
      {"SERVO too short", set_servo_pulsewidth(pi, 23, 499), wire::kBadPulsewidth},
      {"SERVO too long", set_servo_pulsewidth(pi, 23, 2501), wire::kBadPulsewidth},
      {"SERVO bank 2", set_servo_pulsewidth(pi, 33, 1500), wire::kBadUserGpio},
      {"GPW bank 2", get_servo_pulsewidth(pi, 33), wire::kBadUserGpio},
      {"SERVO", set_servo_pulsewidth(pi, 23, 1503), 0},
      {"GPW", get_servo_pulsewidth(pi, 23), 1503},
      {"PFG on a servo is the PWM frequency", get_PWM_frequency(pi, 23), 800},
      {"GDC on a servo", get_PWM_dutycycle(pi, 23), wire::kNotPwmGpio},
  });
  // 5 µs resolution: 1503 µs is 1500 µs high.
  expect_waveform(changes(23, 6), board.timer().tick_at(0), 20000, 1500);

  ASSERT_EQ(set_servo_pulsewidth(pi, 23, 0), 0);
  // Pulsewidth 0 stops the pulses but the line still counts as a servo, so the getter answers 0
  // and not kNotServoGpio.
  EXPECT_EQ(get_servo_pulsewidth(pi, 23), 0);
  const size_t stopped = board.record().level_changes(23).size();
  EXPECT_EQ(board.record().level_changes(23).back().level, 0u) << "the servo ends low";
  ASSERT_EQ(set_PWM_dutycycle(pi, 24, 10), 0);
  changes(24, 6);
  EXPECT_EQ(board.record().level_changes(23).size(), stopped);
  EXPECT_EQ(gpio_read(pi, 23), 0);
}

TEST_F(SimPwm, HardwarePwmAndClockShowTheirWaveforms) {
  // The duty is in millionths: 250000 is a quarter, 250 µs of each 1000 µs. PRRG and GDC both read
  // 250000 here, but for different reasons: the first is the period in counts of 4 ns, the second
  // the duty as set.
  ASSERT_EQ(hardware_PWM(pi, 18, 1000, 250000), 0);
  expect_calls({
      {"PFG", get_PWM_frequency(pi, 18), 1000},
      {"PRRG", get_PWM_real_range(pi, 18), 250000},
      {"PRG", get_PWM_range(pi, 18), 1000000},
      {"GDC", get_PWM_dutycycle(pi, 18), 250000},
      {"GPW", get_servo_pulsewidth(pi, 18), wire::kNotServoGpio},
  });
  std::vector<LevelChange> pwm = changes(18, 8);
  // The hardware channel's phase is not tied to board time 0 as software PWM is, so the first
  // recorded rise serves as the origin.
  expect_waveform(pwm, pwm.front().tick, 1000, 250);
  // A new duty keeps the channel's phase and shows from the next period on.
  const uint32_t phase = pwm.front().tick;
  ASSERT_EQ(hardware_PWM(pi, 18, 1000, 750000), 0);
  const uint32_t answered = get_current_tick(pi);
  std::vector<LevelChange> wider = hibtest::board().record().level_changes(18);
  // The record was not cleared, so it still holds edges of the old duty. Each try fetches it
  // afresh and drops what lies less than a period after the answer, until six changes of the new
  // duty remain. Checking these against the old phase shows that the channel did not restart.
  ASSERT_TRUE(hibtest::wait_until([&] {
    wider = hibtest::board().record().level_changes(18);
    while (!wider.empty() && int32_t(wider.front().tick - answered) < 1000) wider.erase(wider.begin());
    return wider.size() >= 6;
  }));
  expect_waveform(wider, phase, 1000, 750);

  // 3000 Hz is 83333 counts of 4 ns: 333.332 µs, no whole number of
  // microseconds. Each edge is at its exact time rounded down, so the
  // average period is kept.
  ASSERT_EQ(hardware_PWM(pi, 13, 3000, 500000), 0);
  EXPECT_EQ(get_PWM_real_range(pi, 13), 83333);
  EXPECT_EQ(get_PWM_frequency(pi, 13), 3000);
  const std::vector<LevelChange> odd = changes(13, 60);
  ASSERT_EQ(odd.front().level, 1u);
  // Sixty changes are 30 periods, long enough for rounding errors to add up. The last rise is at
  // 29 * 83333 = 2416657 counts, which is 9666 µs; cutting every period to 333 µs would put it at
  // 9657.
  for (size_t i = 0; i < odd.size(); ++i) {
    const uint64_t k = i / 2;
    // Even indexes are rises at the start of period k, odd ones the falls half a period later,
    // 83333 / 2 rounded down. At 250 counts to the microsecond, rises come at 0, 333, 666, 999 and
    // 1333, so one gap in that run is 334.
    const uint64_t counts = k * 83333 + (odd[i].level ? 0 : 41666);
    EXPECT_EQ(odd[i].tick - odd.front().tick, uint32_t(counts / 250)) << i;
  }

  // 10 kHz from the 19.2 MHz oscillator: divisor 1920 exactly.
  ASSERT_EQ(hardware_clock(pi, 4, 10000), 0);
  // A clock answers the PWM getters as an output with half duty. The password sits in the top byte
  // of the gpio argument, so 0x5A000005 means gpio 5.
  expect_calls({
      {"clock PFG", get_PWM_frequency(pi, 4), 10000},
      {"clock GDC", get_PWM_dutycycle(pi, 4), 500000},
      {"clock PRRG", get_PWM_real_range(pi, 4), 1000000},
      {"clock PRG", get_PWM_range(pi, 4), 1000000},
      {"clock too slow", hardware_clock(pi, 4, 4688), wire::kBadHclkFreq},
      {"clock 1 without its password", hardware_clock(pi, 5, 10000), wire::kBadHclkPass},
      {"clock 1 with it", hardware_clock(pi, 0x5A000005, 10000), 0},
  });
  // Gpio 4 pulls up, so the clock's first rise (when HC answered) is no
  // change: its waveform shows from the first fall on.
  std::vector<LevelChange> clock = changes(4, 8);
  ASSERT_EQ(clock.front().level, 0u);
  // The first change seen is a fall, 50 µs after its rise, so going back by the high time gives
  // the origin of the 100 µs period.
  expect_waveform(clock, clock.front().tick - 50, 100, 50);
}

TEST_F(SimPwm, LinesAClientMayNotChangeAreRefusedBeforeAnyOtherCheck) {
  // The default mask permits 2-27; the getters need no permission.
  expect_calls({
      {"PWM on 30, a bad dutycycle too", set_PWM_dutycycle(pi, 30, 9999), wire::kNotPermitted},
      {"PRS on 0", set_PWM_range(pi, 0, 1), wire::kNotPermitted},
      {"PFS on 1", set_PWM_frequency(pi, 1, 800), wire::kNotPermitted},
      {"SERVO on 28, a bad pulse too", set_servo_pulsewidth(pi, 28, 1), wire::kNotPermitted},
      {"HP on 40", hardware_PWM(pi, 40, 1000, 250000), wire::kNotPermitted},
      {"HP on 45, a bad duty too", hardware_PWM(pi, 45, 1000, 2000000), wire::kNotPermitted},
      {"HC on 32", hardware_clock(pi, 32, 10000), wire::kNotPermitted},
      {"HC tests the line under the password", hardware_clock(pi, 0x5A000000 | 42, 10000), wire::kNotPermitted},
      {"HC on a permitted line", hardware_clock(pi, 0x5A000005, 10000), 0},
      {"PRG needs none", get_PWM_range(pi, 30), 255},
      {"GPW needs none", get_servo_pulsewidth(pi, 28), wire::kNotServoGpio},
  });
  EXPECT_EQ(hibtest::board().lines().get_mode(40), int(pigd::kInput)) << "a refused HP changes nothing";
  hibtest::board().system().set_user_mask(~uint64_t(0));
  EXPECT_EQ(hardware_PWM(pi, 40, 1000, 250000), 0) << "once the mask lets it through";
}

TEST_F(SimPwm, FastHardwareOutputsShowASteadyLevelAndNeverFloodAClient) {
  Board& board = hibtest::board();
  ASSERT_EQ(hardware_PWM(pi, 12, 1000000, 500000), 0);
  ASSERT_EQ(hardware_clock(pi, 20, 25000000), 0);
  EXPECT_EQ(get_PWM_frequency(pi, 12), 1000000);
  EXPECT_EQ(get_PWM_real_range(pi, 12), 250);
  EXPECT_EQ(get_PWM_frequency(pi, 20), 25000000);
  EXPECT_EQ(gpio_read(pi, 12), 1);
  EXPECT_EQ(gpio_read(pi, 20), 1);
  ASSERT_EQ(set_PWM_dutycycle(pi, 24, 10), 0);
  changes(24, 6);
  EXPECT_EQ(board.record().level_changes(12).size(), 1u);
  EXPECT_EQ(board.record().level_changes(20).size(), 1u);
  // Stopped, the pin is left in its mode, undriven.
  ASSERT_EQ(hardware_PWM(pi, 12, 0, 0), 0);
  EXPECT_EQ(get_mode(pi, 12), int(pigd::kAlt0));
  EXPECT_EQ(gpio_read(pi, 12), 0);
}

TEST_F(SimPwm, ReportsCarryTheModelledEdgesTicks) {
  // Filled by the client library's callback thread and read by the test, hence the mutex. It lives
  // on the test's stack, so the callback is cancelled before the test ends.
  struct Log {
    std::mutex mutex;
    std::vector<std::pair<unsigned, uint32_t>> edges;  // level, tick
  } log;
  // Registered before the PWM starts, so the first report matches the first recorded change and
  // the two lists can be compared index by index. A lambda passed as a C function pointer cannot
  // capture, so the log travels through the user pointer.
  const int id = callback_ex(
      pi, 25, 2 /* either edge */,
      [](int, unsigned, unsigned level, uint32_t tick, void* self) {
        auto* l = static_cast<Log*>(self);
        std::lock_guard<std::mutex> lock(l->mutex);
        l->edges.push_back({level, tick});
      },
      &log);
  ASSERT_GE(id, 0);
  ASSERT_EQ(set_PWM_frequency(pi, 25, 2000), 2000);
  ASSERT_EQ(set_PWM_dutycycle(pi, 25, 51), 0);  // 20 of 100 samples
  const std::vector<LevelChange> modelled = changes(25, 40);
  // Reports travel over the connection and may arrive later than the board records the edges.
  // Extra ones are harmless, as only the first 40 are compared.
  ASSERT_TRUE(hibtest::wait_until([&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.edges.size() >= modelled.size();
  }));
  callback_cancel(unsigned(id));
  std::lock_guard<std::mutex> lock(log.mutex);
  for (size_t i = 0; i < modelled.size(); ++i) {
    EXPECT_EQ(log.edges[i].first, modelled[i].level) << i;
    EXPECT_EQ(log.edges[i].second, modelled[i].tick) << i;
  }
  expect_waveform(modelled, hibtest::board().timer().tick_at(0), 500, 100);
}

TEST_F(SimPwm, LinesThatRiseTogetherShareAReportAndFiltersSeeTheEdges) {
  Board& board = hibtest::board();
  constexpr unsigned kA = 26, kB = 27;
  // Opened before either line starts, so the early reports, with A pulsing alone, are in the log
  // too and have to be skipped.
  hibtest::ReportLog log(board, (1u << kA) | (1u << kB));
  ASSERT_TRUE(log.ok());
  // Both at 800 Hz: they rise in the same microsecond, A falls first.
  ASSERT_EQ(set_PWM_dutycycle(pi, kA, 51), 0);   // 50 samples high
  ASSERT_EQ(set_PWM_dutycycle(pi, kB, 102), 0);  // 100 samples high
  // From the first report with both high on: rise of both, fall of A, fall of B.
  const uint32_t both = (1u << kA) | (1u << kB);
  std::vector<hibtest::Report> reports;
  size_t i = 0;
  // `i` is declared outside because the checks below start from where the search stopped. Six
  // reports are two periods of three, as the common rise makes one report and not two.
  ASSERT_TRUE(hibtest::wait_until([&] {
    reports = log.reports();
    for (i = 0; i < reports.size() && (reports[i].level & both) != both;) ++i;
    return i + 6 <= reports.size();
  }));
  for (size_t n = 0; n < 6; ++n) {
    // A report carries the levels of other lines as well, so each is masked to A and B. The falls
    // come 50 and 100 samples after the rise, at 250 and 500 µs.
    const hibtest::Report& r = reports[i + n];
    const uint32_t since = r.tick - board.timer().tick_at(0);
    switch (n % 3) {
      case 0:
        EXPECT_EQ(r.level & both, both) << n;
        EXPECT_EQ(since % 1250, 0u) << n;
        break;
      case 1:
        EXPECT_EQ(r.level & both, 1u << kB) << n;
        EXPECT_EQ(since % 1250, 250u) << n;
        break;
      case 2:
        EXPECT_EQ(r.level & both, 0u) << n;
        EXPECT_EQ(since % 1250, 500u) << n;
        break;
    }
  }

  // A glitch filter longer than the high time holds every pulse back, so
  // the line's watchdog finds it quiet, although it pulses every 1250 µs.
  ASSERT_EQ(set_glitch_filter(pi, kA, 300), 0);
  ASSERT_EQ(board.lines().set_watchdog(kA, 5), 0);
  // Watchdog reports are picked out by their flags, which carry the gpio number. Two of them show
  // that the timeout repeats while the filter holds the edges back.
  EXPECT_TRUE(hibtest::wait_until([&] { return log.reports(wire::kReportWatchdog | kA).size() >= 2; }));
  // The record still gains A's edges: the filter holds back reports, not the level changes
  // themselves.
  EXPECT_GT(board.record().level_changes(kA).size(), 12u);
}

TEST_F(SimPwm, ThePythonClientSetsAndReadsBackEveryFamily) {
  const char* python = "/usr/bin/python3";
  // Importing the module in a separate process finds out whether it is there, so a machine without
  // it skips the test instead of failing.
  if (hibtest::run_process({python, "-c", "import pigpio"}).exit_code != 0)
    GTEST_SKIP() << "the Python client (python3-pigpio) is not installed";
  // The getters run only after every output has been set, which shows that the lines keep their
  // own settings side by side. The last call uses a bad pulsewidth to see the error code come out
  // as a Python exception with its text.
  const std::string script = R"(
import pigpio, sys
pi = pigpio.pi()
assert pi.connected
pi.set_PWM_frequency(17, 400)
pi.set_PWM_range(17, 100)
pi.set_PWM_dutycycle(17, 25)
pi.set_servo_pulsewidth(23, 1000)
pi.hardware_PWM(18, 2000, 750000)
pi.hardware_clock(4, 50000)
got = [pi.get_PWM_frequency(17), pi.get_PWM_range(17), pi.get_PWM_real_range(17),
       pi.get_PWM_dutycycle(17), pi.get_servo_pulsewidth(23), pi.get_PWM_frequency(18),
       pi.get_PWM_dutycycle(18), pi.get_PWM_frequency(4), pi.get_mode(18), pi.get_mode(4)]
print(got)
try:
    pi.set_servo_pulsewidth(23, 100)
    print("no error")
except pigpio.error as e:
    print(e)
pi.stop()
)";
  const hibtest::ProcessResult run = hibtest::run_process({python, "-c", script});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "[400, 100, 500, 25, 1000, 2000, 750000, 50000, 2, 4]\n'pulsewidth not 0 or 500-2500'\n");
}

}  // namespace
