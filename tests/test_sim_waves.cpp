// Waves through the daemon's C client library: pulses and serial waves,
// create and delete, sends (once, repeat, synchronised), chains with loops
// and delays, busy, halt, at, statistics, and their error codes. Edge ticks
// come from the board's record and the client's callbacks; they are exact,
// since the player stamps each edge with the microsecond it is due.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_test.h"
#include "client_waves.h"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using pigd::sim::Board;
namespace wire = pigd::wire;

constexpr unsigned kA = 16, kB = 17, kC = 18;

struct Edge {
  unsigned gpio, level;
  uint32_t tick;
  bool operator==(const Edge& o) const { return gpio == o.gpio && level == o.level && tick == o.tick; }
};

std::ostream& operator<<(std::ostream& out, const Edge& e) {
  return out << "{gpio " << e.gpio << " level " << e.level << " tick " << e.tick << "}";
}

class SimWaves : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    for (unsigned gpio : {kA, kB, kC}) ASSERT_EQ(set_mode(pi, gpio, 1), 0);
  }

  static int add(std::vector<gpioPulse_t> pulses) {
    return wave_add_generic(pi, unsigned(pulses.size()), pulses.data());
  }
  static int create(std::vector<gpioPulse_t> pulses) {
    const int added = add(std::move(pulses));
    return added < 0 ? added : wave_create(pi);
  }
  // The way a program waits for a wave; true if it ended within the time.
  static bool wait_idle(double timeout_s = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (wave_tx_busy(pi)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // The record's edges of `lines`, ticks counted from the first of them.
  static std::vector<Edge> edges(std::vector<unsigned> lines) {
    std::vector<Edge> result;
    for (const pigd::sim::LevelChange& c : hibtest::board().record().level_changes())
      for (unsigned gpio : lines)
        if (c.gpio == gpio) result.push_back({c.gpio, c.level, c.tick});
    if (!result.empty()) {
      const uint32_t first = result.front().tick;
      for (Edge& e : result) e.tick -= first;
    }
    return result;
  }
  static std::vector<uint32_t> rises(unsigned gpio) {
    std::vector<uint32_t> ticks;
    for (const pigd::sim::LevelChange& c : hibtest::board().record().level_changes(gpio))
      if (c.level) ticks.push_back(c.tick);
    return ticks;
  }
  static int chain(std::vector<uint8_t> bytes) {
    return wave_chain(pi, reinterpret_cast<char*>(bytes.data()), unsigned(bytes.size()));
  }
};

constexpr uint32_t bit(unsigned gpio) { return 1u << gpio; }

struct CallbackLog {
  std::mutex mutex;
  std::vector<Edge> edges;
  static void callback(int, unsigned gpio, unsigned level, uint32_t tick, void* self) {
    auto* log = static_cast<CallbackLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->edges.push_back({gpio, level, tick});
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return edges.size();
  }
};

// ---- main paths ----------------------------------------------------------------

TEST_F(SimWaves, PulsesDriveTheLinesAtTheirTicksAndBusyEnds) {
  CallbackLog log;
  const int cb_a = callback_ex(pi, kA, 2, &CallbackLog::callback, &log);
  const int cb_b = callback_ex(pi, kB, 2, &CallbackLog::callback, &log);
  ASSERT_GE(cb_a, 0);
  ASSERT_GE(cb_b, 0);

  const int id = create({{bit(kA), 0, 100}, {bit(kB), bit(kA), 250}, {0, bit(kB), 50}});
  ASSERT_EQ(id, 0);
  // The lead-in, three mask writes and three delays.
  EXPECT_EQ(wave_send_once(pi, unsigned(id)), 7);
  EXPECT_TRUE(wait_idle()) << "while (wave_tx_busy(pi)) must end";
  EXPECT_EQ(wave_tx_at(pi), 9999);

  const std::vector<Edge> expected = {{kA, 1, 0}, {kA, 0, 100}, {kB, 1, 100}, {kB, 0, 350}};
  EXPECT_EQ(edges({kA, kB}), expected);
  ASSERT_TRUE(hibtest::wait_until([&] { return log.size() >= 4; }));
  std::vector<Edge> reported = log.edges;
  for (Edge& e : reported) e.tick -= log.edges.front().tick;
  std::sort(reported.begin(), reported.end(), [](const Edge& x, const Edge& y) {
    return x.tick != y.tick ? x.tick < y.tick : x.gpio < y.gpio;
  });
  EXPECT_EQ(reported, expected) << "reports carry the edges' own ticks";
  callback_cancel(unsigned(cb_a));
  callback_cancel(unsigned(cb_b));
}

TEST_F(SimWaves, AddingAgainOverlaysOnTheSameTimeline) {
  ASSERT_EQ(add({{bit(kA), 0, 100}, {0, bit(kA), 100}}), 2);
  // A pure delay first, then a pulse on B from 50 to 150; C in both masks of
  // one pulse ends low.
  ASSERT_EQ(add({{0, 0, 50}, {bit(kB) | bit(kC), bit(kC), 100}, {0, bit(kB), 10}}), 4);
  EXPECT_EQ(wave_get_micros(pi), 200);
  EXPECT_EQ(wave_get_pulses(pi), 4);
  const int id = wave_create(pi);
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_once(pi, unsigned(id)), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<Edge> expected = {{kA, 1, 0}, {kB, 1, 50}, {kA, 0, 100}, {kB, 0, 150}};
  EXPECT_EQ(edges({kA, kB, kC}), expected);
}

TEST_F(SimWaves, RepeatFollowsOnWithNoGapUntilStopped) {
  const int id = create({{bit(kA), 0, 30}, {0, bit(kA), 70}});
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_repeat(pi, unsigned(id)), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return rises(kA).size() >= 20; }));
  EXPECT_EQ(wave_tx_busy(pi), 1);
  EXPECT_EQ(wave_tx_stop(pi), 0);
  EXPECT_EQ(wave_tx_busy(pi), 0);
  const std::vector<uint32_t> ticks = rises(kA);
  for (size_t i = 1; i < ticks.size(); ++i) ASSERT_EQ(ticks[i] - ticks[i - 1], 100u) << "pass " << i;
  const size_t stopped_at = hibtest::board().record().level_changes(kA).size();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(hibtest::board().record().level_changes(kA).size(), stopped_at) << "no edge after the halt";
}

TEST_F(SimWaves, SynchronisedSendTakesOverAfterTheRepeatingPass) {
  const int a = create({{bit(kA), 0, 30}, {0, bit(kA), 70}});
  const int b = create({{bit(kB), 0, 40}, {0, bit(kB), 10}});
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  ASSERT_GT(wave_send_repeat(pi, unsigned(a)), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return rises(kA).size() >= 3; }));
  EXPECT_EQ(wave_tx_at(pi), a);
  ASSERT_GT(wave_send_using_mode(pi, unsigned(b), 2), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<uint32_t> a_rises = rises(kA);
  const std::vector<pigd::sim::LevelChange> b_changes = hibtest::board().record().level_changes(kB);
  ASSERT_EQ(b_changes.size(), 2u);
  EXPECT_EQ(b_changes[0].tick - a_rises.back(), 100u) << "B starts where A's last pass ends";
  EXPECT_EQ(b_changes[1].tick - b_changes[0].tick, 40u);
}

TEST_F(SimWaves, SynchronisedSendsQueueUpAndStartAtOnceWhenIdle) {
  // A lasts long enough for the next two sends to arrive while it runs.
  const int a = create({{bit(kA), 0, 300000}, {0, bit(kA), 0}});
  const int b = create({{bit(kB), 0, 20}, {0, bit(kB), 0}});
  ASSERT_GE(b, 0);
  // Nothing is running: a synchronised send starts now, with the lead-in.
  ASSERT_GT(wave_send_using_mode(pi, unsigned(a), 2), 0);
  ASSERT_GT(wave_send_using_mode(pi, unsigned(b), 2), 0);
  ASSERT_GT(wave_send_using_mode(pi, unsigned(a), 2), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<Edge> expected = {{kA, 1, 0},      {kA, 0, 300000}, {kB, 1, 300000},
                                      {kB, 0, 300020}, {kA, 1, 300020}, {kA, 0, 600020}};
  EXPECT_EQ(edges({kA, kB}), expected);
}

TEST_F(SimWaves, ChainPlaysWavesLoopsAndDelays) {
  const int a = create({{bit(kA), 0, 10}, {0, bit(kA), 10}});
  const int b = create({{bit(kB), 0, 5}, {0, bit(kB), 5}});
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  // a, then b three times inside a loop of two (six b), a 1000 µs delay, a;
  // a loop of count 0 is skipped, but the delay it starts with still runs.
  EXPECT_EQ(chain({0, 255, 0, 255, 0, 1, 255, 1, 3, 0, 255, 1, 2, 0, 255, 2, 0xE8, 0x03, 0,
                   255, 0, 255, 2, 100, 0, 1, 255, 1, 0, 0, 0}),
            0);
  ASSERT_TRUE(wait_idle());
  std::vector<Edge> expected = {{kA, 1, 0}, {kA, 0, 10}};
  for (uint32_t i = 0; i < 6; ++i) {
    expected.push_back({kB, 1, 20 + 10 * i});
    expected.push_back({kB, 0, 25 + 10 * i});
  }
  expected.push_back({kA, 1, 1080});
  expected.push_back({kA, 0, 1090});
  expected.push_back({kA, 1, 1200});
  expected.push_back({kA, 0, 1210});
  EXPECT_EQ(edges({kA, kB}), expected);
}

TEST_F(SimWaves, ChainLoopingForeverEndsWhenASynchronisedSendTakesOver) {
  const int a = create({{bit(kA), 0, 10}, {0, bit(kA), 40}});
  const int b = create({{bit(kB), 0, 10}, {0, bit(kB), 0}});
  ASSERT_GE(b, 0);
  ASSERT_EQ(chain({255, 0, uint8_t(a), 255, 2, 50, 0, 255, 3}), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return rises(kA).size() >= 4; }));
  EXPECT_EQ(wave_tx_busy(pi), 1);
  ASSERT_GT(wave_send_using_mode(pi, unsigned(b), 2), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<uint32_t> a_rises = rises(kA);
  for (size_t i = 1; i < a_rises.size(); ++i) ASSERT_EQ(a_rises[i] - a_rises[i - 1], 100u);
  const std::vector<uint32_t> b_rises = rises(kB);
  ASSERT_EQ(b_rises.size(), 1u);
  EXPECT_EQ(b_rises[0] - a_rises.back(), 100u) << "after the pass's wave and its delay";
}

TEST_F(SimWaves, TxAtNamesTheWaveTheChainsOwnStepsAndIdle) {
  // Everything sent here lasts seconds and is stopped.
  const int a = create({{bit(kA), 0, 5000000}, {0, bit(kA), 0}});
  ASSERT_GE(a, 0);
  EXPECT_EQ(wave_tx_at(pi), 9999);
  ASSERT_EQ(chain({255, 0, 255, 2, 0xFF, 0xFF, 255, 1, 100, 0}), 0);  // only the chain's delays
  EXPECT_EQ(wave_tx_at(pi), 9998);
  EXPECT_EQ(wave_tx_busy(pi), 1);
  ASSERT_GT(wave_send_once(pi, unsigned(a)), 0);
  EXPECT_EQ(wave_tx_at(pi), a);
  // Deleting or clearing does not stop the wave being sent.
  EXPECT_EQ(wave_clear(pi), 0);
  EXPECT_EQ(wave_tx_at(pi), a) << "the wave's old entry still matches";
  EXPECT_EQ(wave_tx_busy(pi), 1);
  EXPECT_EQ(wave_tx_stop(pi), 0);
  EXPECT_EQ(wave_tx_at(pi), 9999);
  // Ids start again at 0 after the clear.
  EXPECT_EQ(create({{bit(kA), 0, 5000000}}), 0);
  ASSERT_GT(wave_send_once(pi, 0), 0);
  EXPECT_EQ(wave_delete(pi, 0), 0);
  EXPECT_EQ(wave_tx_at(pi), 9998) << "a deleted wave's entry no longer matches";
  EXPECT_EQ(wave_tx_busy(pi), 1);
  EXPECT_EQ(wave_tx_stop(pi), 0);
}

TEST_F(SimWaves, EmptyChainRunsOnlyTheLeadIn) {
  EXPECT_EQ(wave_chain(pi, nullptr, 0), 0);
  EXPECT_TRUE(wait_idle());
  EXPECT_TRUE(edges({kA, kB, kC}).empty());
}

TEST_F(SimWaves, StatisticsCurrentHighestAndMaximum) {
  ASSERT_EQ(add({{bit(kA), 0, 100}, {0, bit(kA), 100}, {0, 0, 300}}), 3);
  EXPECT_EQ(wave_get_micros(pi), 500);
  EXPECT_EQ(wave_get_pulses(pi), 3);
  EXPECT_EQ(wave_get_cbs(pi), 5) << "two mask writes, three delays, no lead-in";
  ASSERT_EQ(wave_create(pi), 0);
  EXPECT_EQ(wave_get_pulses(pi), 3) << "creating keeps the current figures";
  EXPECT_EQ(wave_add_new(pi), 0);
  EXPECT_EQ(wave_get_micros(pi), 0);
  EXPECT_EQ(wave_get_pulses(pi), 0);
  EXPECT_EQ(wave_get_cbs(pi), 0);
  ASSERT_EQ(add({{bit(kA), 0, 10}}), 1);
  EXPECT_EQ(wave_get_high_micros(pi), 500);
  EXPECT_EQ(wave_get_high_pulses(pi), 3);
  EXPECT_EQ(wave_get_high_cbs(pi), 5);
  EXPECT_EQ(wave_clear(pi), 0);
  EXPECT_EQ(wave_get_pulses(pi), 0);
  EXPECT_EQ(wave_get_high_pulses(pi), 3) << "only a restart resets the highest";
  EXPECT_EQ(wave_get_max_micros(pi), 1800000000);
  EXPECT_EQ(wave_get_max_pulses(pi), 12000);
  EXPECT_EQ(wave_get_max_cbs(pi), 25016);
}

TEST_F(SimWaves, SerialWaveHasTheBitTimesOfItsBaud) {
  // 'A' = 0x41 at 9600 baud, 8 data bits, one stop bit (two half bits): a bit
  // is 104.17 µs, and the slots end at rounded multiples of it, so the
  // string does not drift.
  char data[] = "A";
  ASSERT_EQ(wave_add_serial(pi, kA, 9600, 8, 2, 0, 1, data), 7);
  const int id = wave_create(pi);
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_once(pi, unsigned(id)), 0);
  ASSERT_TRUE(wait_idle());
  // Idle high, then from 104: the start bit, bit 0 (1), bits 1-5 (0),
  // bit 6 (1), bit 7 (0) and the stop bit.
  const std::vector<Edge> expected = {{kA, 1, 0},   {kA, 0, 104}, {kA, 1, 208}, {kA, 0, 312},
                                      {kA, 1, 833}, {kA, 0, 937}, {kA, 1, 1041}};
  EXPECT_EQ(edges({kA}), expected);
}

TEST_F(SimWaves, SerialOffsetAndStopBitsPlaceTheCharacters) {
  // Two zero bytes at 10000 baud (100 µs a bit), 1.5 stop bits, 500 µs in.
  char data[] = {0, 0};
  ASSERT_EQ(wave_add_serial(pi, kA, 10000, 8, 3, 500, 2, data), 5);
  EXPECT_EQ(wave_get_micros(pi), 2600) << "the wave ends with the last stop bit";
  const int id = wave_create(pi);
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_once(pi, unsigned(id)), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<Edge> expected = {{kA, 1, 0}, {kA, 0, 500}, {kA, 1, 1400}, {kA, 0, 1550}, {kA, 1, 2450}};
  EXPECT_EQ(edges({kA}), expected);
}

// ---- errors --------------------------------------------------------------------

TEST_F(SimWaves, AddAndCreateErrors) {
  // Bank 2 permitted, so that WVAS's own range check answers for it.
  hibtest::board().system().set_user_mask(~uint64_t(0));
  char one[] = "x";
  std::vector<char> many(1201, 'x');
  const std::vector<std::pair<int, int>> cases = {
      {wave_add_serial(pi, 32, 9600, 8, 2, 0, 1, one), wire::kBadUserGpio},
      {wave_add_serial(pi, kA, 49, 8, 2, 0, 1, one), wire::kBadWaveBaud},
      {wave_add_serial(pi, kA, 1000001, 8, 2, 0, 1, one), wire::kBadWaveBaud},
      {wave_add_serial(pi, kA, 9600, 0, 2, 0, 1, one), wire::kBadDatabits},
      {wave_add_serial(pi, kA, 9600, 33, 2, 0, 1, one), wire::kBadDatabits},
      {wave_add_serial(pi, kA, 9600, 8, 1, 0, 1, one), wire::kBadStopbits},
      {wave_add_serial(pi, kA, 9600, 8, 9, 0, 1, one), wire::kBadStopbits},
      {wave_add_serial(pi, kA, 9600, 8, 2, 0, 1201, many.data()), wire::kTooManyChars},
      {wave_add_serial(pi, kA, 9600, 8, 2, 1800000001, 1, one), wire::kBadSerOffset},
      {wave_add_serial(pi, kA, 9600, 16, 2, 0, 1, one), 0},  // half a character: nothing added
      {wave_create(pi), wire::kEmptyWaveform},
      {wave_create_and_pad(pi, 50), wire::kEmptyWaveform},
      {wave_create_and_pad(pi, 101), wire::kBadParam},
      {wave_create_and_pad(pi, -1), wire::kBadParam},
      {wave_delete(pi, 0), wire::kBadWaveId},
      {wave_send_once(pi, 0), wire::kBadWaveId},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;

  ASSERT_EQ(add({{bit(kA), 0, 10}}), 1);
  EXPECT_EQ(wave_create_and_pad(pi, 0), wire::kTooManyCbs);
  const int id = wave_create(pi);
  ASSERT_EQ(id, 0);
  EXPECT_EQ(wave_send_using_mode(pi, 0, 4), wire::kBadWaveMode);
  EXPECT_EQ(wave_delete(pi, 0), 0);
  EXPECT_EQ(wave_delete(pi, 0), wire::kBadWaveId);
}

TEST_F(SimWaves, LinesAClientMayNotChangeLeaveTheWave) {
  // The default mask permits 2-27: WVAS on 30 is refused before its own checks.
  char one[] = "x";
  EXPECT_EQ(wave_add_serial(pi, 30, 49, 8, 2, 0, 1, one), wire::kNotPermitted);
  // WVAG takes the lines out of every pulse's masks, adds the pulses and says
  // some were left out.
  EXPECT_EQ(add({{bit(kA) | bit(30), bit(1), 100}, {bit(0), bit(kA) | bit(31), 100}}), wire::kSomePermitted);
  EXPECT_EQ(wave_get_pulses(pi), 2) << "the masked pulses were added";
  EXPECT_EQ(add({{0, 0, 50}, {0, 0, 10}}), 3) << "all permitted: the pulse count";
  const int id = wave_create(pi);
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_once(pi, unsigned(id)), 0);
  ASSERT_TRUE(wait_idle());
  const std::vector<Edge> expected = {{kA, 1, 0}, {kA, 0, 100}};
  EXPECT_EQ(edges({kA, 0, 1, 30, 31}), expected);
  // A failed add gives its own error, masked bits or not.
  ASSERT_EQ(wave_clear(pi), 0);
  std::vector<gpioPulse_t> pulses(5000, gpioPulse_t{bit(30), 0, 1});
  ASSERT_EQ(add(pulses), wire::kSomePermitted);
  pulses.insert(pulses.begin(), gpioPulse_t{0, 0, 5000});
  ASSERT_EQ(add(pulses), wire::kSomePermitted);
  pulses.resize(2001);
  pulses.front().usDelay = 10000;
  EXPECT_EQ(add(pulses), wire::kTooManyPulses) << "12000 pulses";
  EXPECT_EQ(wave_get_pulses(pi), 10000);
}

TEST_F(SimWaves, TooManyPulsesLeavesThePendingWaveAlone) {
  std::vector<gpioPulse_t> pulses(5000);
  for (size_t i = 0; i < pulses.size(); ++i) pulses[i] = {i % 2 ? 0 : bit(kA), i % 2 ? bit(kA) : 0, 1};
  ASSERT_EQ(add(pulses), 5000);
  // Appended: a delay as long as the pending wave first (it joins the pulse
  // at 0), then the pulses.
  std::vector<gpioPulse_t> more = pulses;
  more.insert(more.begin(), gpioPulse_t{0, 0, 5000});
  ASSERT_EQ(add(more), 10000);
  std::vector<gpioPulse_t> last(more.begin(), more.begin() + 2001);
  last.front().usDelay = 10000;
  EXPECT_EQ(add(last), wire::kTooManyPulses) << "12000 is too many";
  EXPECT_EQ(wave_get_pulses(pi), 10000);
  last.resize(2000);
  EXPECT_EQ(add(last), 11999);
}

TEST_F(SimWaves, RawCommandErrors) {
  hibtest::RawClient raw(hibtest::server_port());
  ASSERT_TRUE(raw.connected());
  const std::vector<std::pair<uint32_t, int32_t>> cases = {
      {wire::kWvsm, wire::kBadWvsmCommnd}, {wire::kWvsp, wire::kBadWvspCommnd}, {wire::kWvsc, wire::kBadWvscCommnd}};
  for (const auto& [cmd, code] : cases) EXPECT_EQ(raw.command(cmd, 3).result, code) << wire::command_name(cmd);
  EXPECT_EQ(raw.command(wire::kWvgo).result, wire::kDeprecated);
  EXPECT_EQ(raw.command(wire::kWvgor).result, wire::kDeprecated);
  // WVCAP with an extension that is neither empty nor one u32.
  ASSERT_EQ(add({{bit(kA), 0, 10}}), 1);
  EXPECT_EQ(raw.command(wire::kWvcap, 50, 0, {1, 2}).result, wire::kBadWaveId);
  EXPECT_EQ(raw.command(wire::kWvcap, 50, 40, hibtest::u32_ext(101)).result, wire::kBadParam);
  EXPECT_EQ(raw.command(wire::kWvcap, 50, 40, hibtest::u32_ext(10)).result, 0);
}

TEST_F(SimWaves, ChainErrorsInTheOrderTheBytesMeetThem) {
  ASSERT_EQ(create({{bit(kA), 0, 10}}), 0);
  std::vector<uint8_t> nested;
  for (int i = 0; i < 11; ++i) nested.insert(nested.end(), {255, 0});
  std::vector<uint8_t> counters;
  for (int i = 0; i < 21; ++i) counters.insert(counters.end(), {255, 0, 0, 255, 1, 2, 0});
  const std::vector<std::pair<std::vector<uint8_t>, int>> cases = {
      {{255}, wire::kBadChainCmd},
      {{0, 255, 9}, wire::kBadChainCmd},
      {{255, 2, 5}, wire::kBadChainCmd},
      {{255, 0, 0, 255, 1, 2}, wire::kBadChainCmd},
      {{0, 255, 1, 2, 0}, wire::kBadChainLoop},
      {{255, 0, 255, 1, 2, 0}, wire::kBadChainLoop},
      {{255, 0, 255, 3}, wire::kBadChainLoop},
      {{255, 0, 0, 255, 3, 0}, wire::kBadForever},
      {nested, wire::kChainNesting},
      {counters, wire::kChainCounter},
      {{0, 1}, wire::kBadWaveId},
      {std::vector<uint8_t>(598, 0), 0},
      {std::vector<uint8_t>(599, 0), wire::kChainTooBig},
      {std::vector<uint8_t>(600, 0), wire::kChainTooBig},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(chain(cases[i].first), cases[i].second) << "case " << i;
    wave_tx_stop(pi);
  }
}

TEST_F(SimWaves, AFailedChainHasStillStoppedTheOutput) {
  const int id = create({{bit(kA), 0, 30}, {0, bit(kA), 70}});
  ASSERT_GE(id, 0);
  ASSERT_GT(wave_send_repeat(pi, unsigned(id)), 0);
  EXPECT_EQ(chain({255}), wire::kBadChainCmd);
  EXPECT_EQ(wave_tx_busy(pi), 0);
}

TEST_F(SimWaves, WaveMemoryRunsOutAndDeletedIdsAreReused) {
  // 60 mask writes, 60 delays and the lead-in: 121 control blocks a wave.
  std::vector<gpioPulse_t> pulses(60, gpioPulse_t{bit(kA), 0, 1});
  int made = 0;
  int result = 0;
  while ((result = create(pulses)) >= 0) ++made;
  EXPECT_EQ(result, wire::kTooManyCbs);
  EXPECT_EQ(made, 23836 / 121);
  // Padded waves of one percentage have one size; a deleted one is reused.
  ASSERT_EQ(wave_clear(pi), 0);
  ASSERT_EQ(add(pulses), 60);
  ASSERT_EQ(wave_create_and_pad(pi, 10), 0);
  ASSERT_EQ(add(pulses), 60);
  ASSERT_EQ(wave_create_and_pad(pi, 10), 1);
  ASSERT_EQ(add(pulses), 60);
  ASSERT_EQ(wave_create(pi), 2);
  EXPECT_EQ(wave_delete(pi, 0), 0);
  ASSERT_EQ(add({{bit(kA), 0, 1}}), 1);
  EXPECT_EQ(wave_create(pi), 3) << "a wave of another size gets a new id";
  ASSERT_EQ(add({{bit(kA), 0, 1}}), 1);
  EXPECT_EQ(wave_create_and_pad(pi, 10), 0) << "the padded size matches the deleted id";
  EXPECT_EQ(wave_send_once(pi, 0), 2383) << "a padded wave's send counts its padded blocks";
  EXPECT_EQ(wave_tx_stop(pi), 0);
  // Deleting the highest ids gives their room back.
  EXPECT_EQ(wave_delete(pi, 3), 0);
  EXPECT_EQ(wave_delete(pi, 2), 0);
  ASSERT_EQ(add({{bit(kA), 0, 1}}), 1);
  EXPECT_EQ(wave_create(pi), 2);
}

}  // namespace
