// The range finder against the simulated sensor: the distance formula with
// the tick's wrap, one measurement, the measuring worker's filter, a missing
// or stuck echo, one worker per sonar, and destruction while measuring.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "command_log.h"
#include "hibsonar.h"
#include "pigsim/output_model.hpp"
#include "pigsim/sonar_model.hpp"
#include "sim_fixture.h"

using namespace hibtest::cmd;

namespace {

constexpr unsigned kTrig = 23;
constexpr unsigned kEcho = 24;
const double kInf = std::numeric_limits<double>::infinity();

// Collects what value_changed delivers, on the measuring thread.
class Received {
 public:
  explicit Received(hibSonar& sonar) {
    sonar.value_changed.connect([this](double d) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(d);
    });
  }
  std::vector<double> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  size_t count() const { return values().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
};

std::vector<uint32_t> trigger_rises() {
  std::vector<uint32_t> ticks;
  for (const auto& change : hibtest::board().record().level_changes(kTrig))
    if (change.level == 1) ticks.push_back(change.tick);
  return ticks;
}

// The shortest time between two trigger pulses in microseconds (one measuring
// worker sleeps 60 ms per cycle).
uint32_t shortest_trigger_gap() {
  const auto rises = trigger_rises();
  uint32_t shortest = UINT32_MAX;
  for (size_t i = 1; i < rises.size(); ++i) shortest = std::min(shortest, uint32_t(rises[i] - rises[i - 1]));
  return shortest;
}

// Destroys the sonar on another thread; false if that does not finish in time.
bool destroys_within(std::unique_ptr<hibSonar>& sonar, double timeout_s) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([victim = std::move(sonar), done]() mutable {
    victim.reset();
    *done = true;
  }).detach();
  return hibtest::wait_until([&] { return done->load(); }, timeout_s);
}

// Without an echo the measurement is the time of the polls between the two
// tick readings: a few round trips to the daemon, far less than the obstacle's
// 50 cm even when a loaded machine or a sanitizer makes each take 0.2 ms.
constexpr double kPollingOnlyCm = 15.0;

class SonarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
    model = std::make_unique<pigsim::SonarModel>(hibtest::board(), kTrig, kEcho, 50.0);
    // Wired as init does, without its half second of settling.
    sonar = std::make_unique<hibSonar>();
    sonar->echo_pin.init(hibrix::bcm_t(kEcho), hibrix::PUD_OFF);
    sonar->trig_pin.init(hibrix::bcm_t(kTrig), hibrix::PUD_OFF);
    sonar->trig_pin.set_level(0);
    received = std::make_unique<Received>(*sonar);
  }
  void TearDown() override {
    if (sonar) sonar->stop();
    sonar.reset();
  }

  // One measurement, judged by what its own exchanges with the daemon saw
  // (the board records each with its result and the tick it was answered at).
  struct Measured {
    double cm = kInf;             // what distance() returned
    bool saw_echo = false;        // some read found the echo high
    bool ticks_follow_edges = false;
    uint32_t rise_tick = 0, fall_tick = 0;  // what its two tick reads returned
    uint32_t longest_exchange_us = 0;       // from the trigger's end on
  };
  Measured measure_against_record() {
    hibtest::board().record().clear_record();
    Measured m;
    m.cm = sonar->distance(100);
    // After the trigger: reads of the echo until one finds it high, a tick
    // read, reads until one finds it low, a tick read, and nothing else.
    const std::vector<pigsim::CommandRecord> all = hibtest::board().record().commands();
    auto trigger_end = std::find_if(all.begin(), all.end(), [](const pigsim::CommandRecord& c) {
      return c.cmd == kWrite && c.p1 == kTrig && c.p2 == 0;
    });
    if (trigger_end == all.end()) return m;
    std::vector<pigsim::CommandRecord> after(trigger_end + 1, all.end());
    m.saw_echo = std::any_of(after.begin(), after.end(), [](const pigsim::CommandRecord& c) {
      return c.cmd == kRead && c.p1 == kEcho && c.result == 1;
    });
    size_t i = 0;
    auto read_until = [&](int32_t level) {
      while (i < after.size() && after[i].cmd == kRead && after[i].p1 == kEcho && after[i].result != level) ++i;
      return i < after.size() && after[i].cmd == kRead && after[i].p1 == kEcho;
    };
    auto tick_next = [&](uint32_t& tick) {
      if (++i >= after.size() || after[i].cmd != kTick) return false;
      tick = uint32_t(after[i++].result);
      return true;
    };
    m.ticks_follow_edges = read_until(1) && tick_next(m.rise_tick) && read_until(0) && tick_next(m.fall_tick) &&
                           i == after.size();
    uint32_t previous = trigger_end->tick;
    for (const pigsim::CommandRecord& c : after) {
      m.longest_exchange_us = std::max(m.longest_exchange_us, uint32_t(c.tick - previous));
      previous = c.tick;
    }
    return m;
  }

  std::unique_ptr<pigsim::SonarModel> model;
  std::unique_ptr<hibSonar> sonar;
  std::unique_ptr<Received> received;
};

TEST(SonarFormula, HalfTheRoundTripAtTheSpeedOfSoundWithTheTicksUnsignedWrap) {
  struct Case {
    uint32_t rise, fall;
    uint32_t interval;
    double cm;
  };
  for (const Case c : {Case{5000, 6000, 1000, 17.0145}, Case{100, 680, 580, 9.86841}, Case{77, 77, 0, 0.0},
                       Case{4294967294u, 3, 5, 0.0850725}}) {
    EXPECT_EQ(hibSonar::echo_interval(c.rise, c.fall), c.interval) << c.rise << " to " << c.fall;
    EXPECT_NEAR(hibSonar::distance_from_interval(c.interval), c.cm, 5e-6) << c.interval << " us";
  }
}

TEST_F(SonarTest, InitSetsUpThePinsAndLetsTheSensorSettle) {
  hibtest::board().record().clear_record();
  const auto begun = std::chrono::steady_clock::now();
  hibSonar wired{hibrix::bcm_t(kTrig), hibrix::bcm_t(kEcho)};
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500));

  const std::vector<hibtest::Sent> expected = {
      {kModes, kEcho, 0}, {kPud, kEcho, 0}, {kModes, kTrig, 1}, {kPud, kTrig, 0}, {kWrite, kTrig, 0}};
  EXPECT_EQ(hibtest::sent(), expected);
  EXPECT_FALSE(wired.running);
  EXPECT_EQ(wired.value, 0.0);
}

TEST_F(SonarTest, AMeasurementFindsTheObstacle) {
  for (double cm : {12.0, 80.0, 250.0}) {
    SCOPED_TRACE("obstacle at " + std::to_string(cm) + " cm");
    model->set_distance(cm);
    // A short echo can rise and fall between two reads that a loaded machine
    // holds far apart, and a timer thread held up long enough can keep an
    // echo high past the sonar's bound; such a measurement times no echo, and
    // another is made.
    Measured m;
    auto timed = [&] { return m.saw_echo && m.cm != kInf; };
    for (int attempt = 0; attempt < 8 && !timed(); ++attempt) m = measure_against_record();
    ASSERT_TRUE(timed()) << "eight measurements and none timed an echo";
    // It reads the tick right after the read that first finds the echo high,
    // and again right after the one that first finds it low, and the distance
    // is the time between those two ticks.
    ASSERT_TRUE(m.ticks_follow_edges);
    EXPECT_EQ(m.cm, hibSonar::distance_from_interval(m.fall_tick - m.rise_tick));
    EXPECT_EQ(sonar->echo_tick, m.rise_tick);
    // The echo lasts the obstacle's round trip, or longer when the board's
    // timer thread runs its fall late; finding each edge costs less than
    // three exchanges (the read that missed it, the one that found it, the
    // tick read), so the time measured is at least the round trip less that.
    const uint32_t round_trip = pigsim::SonarModel::echo_length_us(cm);
    EXPECT_GE(uint64_t(m.fall_tick - m.rise_tick) + 3 * uint64_t(m.longest_exchange_us), round_trip);
  }
  EXPECT_EQ(received->count(), 0u) << "a direct measurement emits nothing";
  EXPECT_GT(model->echoes(), 0u);
  EXPECT_EQ(model->short_triggers(), 0u) << "the trigger pulse is at least 10 us";
}

TEST_F(SonarTest, AnEchoThatDoesNotFallInTimeIsNoDistance) {
  // The sensor's own 38 ms echo, with nothing in range. A loaded machine can
  // see its rise so late that less than the bound of it is left, or miss it
  // whole; what is tested is the bound, so a measurement counts when the echo
  // was still high the bound's length after the tick read that followed the
  // read that first found it high. Another is made when it was not.
  model->set_nothing();
  constexpr int32_t kBoundUs = hibSonar::kNoEchoMillis * 1000;
  bool counted = false;
  for (int attempt = 0; attempt < 8 && !counted; ++attempt) {
    hibtest::board().record().clear_record();
    const double cm = sonar->distance(200);
    uint32_t fall_tick = 0;
    ASSERT_TRUE(hibtest::wait_until([&] {
      for (const pigsim::LevelChange& change : hibtest::board().record().level_changes(kEcho))
        if (change.level == 0) fall_tick = change.tick;
      return fall_tick != 0;
    })) << "the echo never fell";
    counted = int32_t(fall_tick - sonar->echo_tick) > kBoundUs;
    if (!counted) continue;
    EXPECT_EQ(cm, kInf) << "the echo was high " << int32_t(fall_tick - sonar->echo_tick) << " us after its rise was read";
    EXPECT_EQ(sonar->last_distance, kInf);
  }
  ASSERT_TRUE(counted) << "eight measurements, and in none was the echo seen in time";
  EXPECT_EQ(sonar->value, 0.0) << "only the measuring worker publishes";
  model->set_stuck(pigsim::SonarModel::Stuck::high);
  EXPECT_EQ(sonar->distance(10), kInf);
}

TEST_F(SonarTest, AnEchoThatNeverRisesGivesTheSmallDistanceBetweenTwoTickReadings) {
  model->set_stuck(pigsim::SonarModel::Stuck::low);
  const auto begun = std::chrono::steady_clock::now();
  double smallest = sonar->distance(10);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(20)) << "10 ms settling, 10 ms wait";
  for (int i = 0; i < 4; ++i) smallest = std::min(smallest, sonar->distance(10));
  EXPECT_GE(smallest, 0.0);
  EXPECT_LT(smallest, kPollingOnlyCm);
}

TEST_F(SonarTest, TheWorkerPublishesOnlyDistancesBelowTheLimitAndEveryOneOfThem) {
  EXPECT_TRUE(sonar->report(99.2, 100));
  EXPECT_FALSE(sonar->report(100, 100));
  EXPECT_FALSE(sonar->report(150, 100));
  EXPECT_TRUE(sonar->report(99.2, 100));
  EXPECT_FALSE(sonar->report(kInf, kInf)) << "no limit accepts a missing echo";
  EXPECT_EQ(received->values(), (std::vector<double>{99.2, 99.2}));
  EXPECT_EQ(sonar->value, 99.2);
}

TEST_F(SonarTest, MeasuringEmitsEachDistanceAndKeepsValueEqualToIt) {
  model->set_distance(150);
  sonar->start(100);
  ASSERT_TRUE(hibtest::wait_until([&] { return model->echoes() >= 3; }));
  // On a loaded machine an echo can rise too late for the worker's 10 ms wait
  // (the small no-echo distance, which the limit rightly lets through) or be
  // seen late (a shorter distance); what the limit must hold back is every
  // distance at or beyond it.
  const std::vector<double> beyond = received->values();
  EXPECT_EQ(std::count_if(beyond.begin(), beyond.end(), [](double cm) { return cm >= 100; }), 0)
      << "150 cm is beyond the limit of 100";

  // Of the measurements that timed a real echo, most find the obstacle. One
  // poll delayed on a loaded machine can spoil a measurement, not most; on a
  // saturated machine under a sanitizer a poll may still be a millisecond
  // late (17 cm). How exact the measurement is belongs to bench_sonar.
  model->set_distance(50);
  auto echoes_timed = [&] {
    const std::vector<double> all = received->values();
    std::vector<double> timed;
    std::copy_if(all.begin() + std::ptrdiff_t(beyond.size()), all.end(), std::back_inserter(timed),
                 [](double cm) { return cm >= kPollingOnlyCm; });
    return timed;
  };
  ASSERT_TRUE(hibtest::wait_until([&] { return echoes_timed().size() >= 5; }, 20.0));
  sonar->stop();
  std::vector<double> values = echoes_timed();
  std::sort(values.begin(), values.end());
  EXPECT_NEAR(values[values.size() / 2], 50.0, 25.0);
  ASSERT_TRUE(hibtest::wait_until([&] { return sonar->value == received->values().back(); }));
}

TEST_F(SonarTest, AMissingEchoIsMeasuredAsASmallDistanceAndEmitted) {
  // Without an echo, the rise's wait runs out, and the tick read after it, one
  // read finding the echo low and the next tick read follow: the distance is
  // the time of that one exchange, however long a loaded machine made it, and
  // the worker emits each one below its limit.
  model->set_stuck(pigsim::SonarModel::Stuck::low);
  hibtest::board().record().clear_record();
  constexpr double kLimit = 100;
  sonar->start(kLimit);
  ASSERT_TRUE(hibtest::wait_until([&] { return received->count() >= 3; }));
  sonar.reset();  // waits for the worker to end
  std::vector<double> expected;
  const std::vector<pigsim::CommandRecord> all = hibtest::board().record().commands();
  for (size_t i = 2; i < all.size(); ++i) {
    if (all[i - 2].cmd != kTick || all[i - 1].cmd != kRead || all[i].cmd != kTick) continue;
    ASSERT_EQ(all[i - 1].p1, kEcho);
    ASSERT_EQ(all[i - 1].result, 0);
    const double cm = hibSonar::distance_from_interval(uint32_t(all[i].result) - uint32_t(all[i - 2].result));
    if (cm < kLimit) expected.push_back(cm);
  }
  EXPECT_EQ(received->values(), expected);
  EXPECT_EQ(model->echoes(), 0u);
}

TEST_F(SonarTest, AStuckHighEchoEmitsNothingAndStillLetsStopTakeEffect) {
  model->set_stuck(pigsim::SonarModel::Stuck::high);
  sonar->start(1e9);
  ASSERT_TRUE(hibtest::wait_until([&] { return trigger_rises().size() >= 3; }));
  sonar->stop();
  ASSERT_TRUE(destroys_within(sonar, 5.0)) << "the worker hangs on the echo";
  const size_t triggers = trigger_rises().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(trigger_rises().size(), triggers);
  EXPECT_EQ(received->count(), 0u);
}

TEST_F(SonarTest, OneMeasuringWorkerPerSonarAlsoWhenStartedSoonAfterStop) {
  sonar->start(100);
  sonar->start(100);
  sonar->start(100);
  ASSERT_TRUE(hibtest::wait_until([&] { return trigger_rises().size() >= 5; }));
  EXPECT_GE(shortest_trigger_gap(), 59000u) << "two workers drive the trigger";

  // The worker still finishing its cycle after stop goes on, with the new limit.
  sonar->stop();
  sonar->start(10);
  const size_t before_restart = received->count();
  const size_t triggers = trigger_rises().size();
  ASSERT_TRUE(hibtest::wait_until([&] { return trigger_rises().size() >= triggers + 4; }));
  EXPECT_GE(shortest_trigger_gap(), 59000u) << "two workers drive the trigger";
  // The measurement under way may still finish under the old limit; after it
  // nothing of 10 cm or more is emitted. (A late echo on a loaded machine can
  // give the small no-echo distance, which the limit rightly lets through.)
  const std::vector<double> values = received->values();
  const auto at_or_above_limit = std::count_if(values.begin() + std::ptrdiff_t(before_restart), values.end(),
                                               [](double cm) { return cm >= 10; });
  EXPECT_LE(at_or_above_limit, 1) << "50 cm emitted under a limit of 10";
}

TEST_F(SonarTest, DestroyingAMeasuringSonarStopsItsWorkerFirst) {
  sonar->start(100);
  ASSERT_TRUE(hibtest::wait_until([&] { return received->count() >= 1; }));
  ASSERT_TRUE(destroys_within(sonar, 5.0));
  const size_t triggers = trigger_rises().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(trigger_rises().size(), triggers);
}

}  // namespace

namespace {

// A slot may destroy its own sonar (a program that has what it came for): the
// destructor then runs on the measuring thread and must not wait for itself,
// and the worker ends without touching the sonar again (which the sanitizers'
// run would catch).
TEST_F(SonarTest, ASonarDestroyedFromItsOwnSlotEndsItsWorkerWithoutWaitingForItself) {
  auto deleted = std::make_shared<std::atomic<int>>(0);
  hibSonar* const own = sonar.release();
  own->value_changed.connect([own, deleted](double) {
    if (*deleted != 0) return;
    delete own;
    *deleted = 1;
  });
  own->start(100);
  ASSERT_TRUE(hibtest::wait_until([&] { return deleted->load() == 1; }, 10.0))
      << "the destructor did not return in its own slot";
  const size_t triggers = trigger_rises().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(trigger_rises().size(), triggers) << "the worker measured on after its sonar was gone";
}

}  // namespace
