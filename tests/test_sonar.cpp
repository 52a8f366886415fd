// The range finder against the simulated sensor: the distance formula with
// the tick's wrap, one measurement, the measuring worker's filter, a missing
// or stuck echo, one worker per sonar, and destruction while measuring.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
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
    model = std::make_unique<pigd::sim::SonarModel>(hibtest::board(), kTrig, kEcho, 50.0);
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

  std::unique_ptr<pigd::sim::SonarModel> model;
  std::unique_ptr<hibSonar> sonar;
  std::unique_ptr<Received> received;
};

// One measurement as the board recorded its exchanges with the daemon (each
// with its result and the tick it was answered at): the trigger's two writes,
// reads of the echo until one finds it high or the rise's wait runs out, a
// tick read, reads until one finds it low or the fall's bound runs out, and a
// tick read.
struct RecordedMeasurement {
  std::vector<pigd::CommandRecord> exchanges;
  size_t rise_tick_at = 0, fall_tick_at = 0;  // the two tick reads' places

  uint32_t rise_tick() const { return uint32_t(exchanges[rise_tick_at].result); }
  uint32_t fall_tick() const { return uint32_t(exchanges[fall_tick_at].result); }
  bool saw_echo() const { return exchanges[rise_tick_at - 1].cmd == kRead && exchanges[rise_tick_at - 1].result == 1; }
  bool fell() const { return exchanges[fall_tick_at - 1].result == 0; }
  // What distance() must have made of these exchanges.
  double distance() const {
    const uint32_t interval = fall_tick() - rise_tick();
    return fell() && interval <= uint32_t(hibSonar::kNoEchoMillis) * 1000u ? hibSonar::distance_from_interval(interval)
                                                                          : kInf;
  }
  // The answer tick of the exchange before the last one that still saw the
  // line at its old level (the trigger's fall counts as one for the rise): an
  // edge must come after it, since that next exchange began later and the
  // board had not made the edge by then.
  uint32_t answered_before_last_old_level(size_t found_at) const {
    size_t last_old = found_at - 1;
    if (exchanges[last_old].cmd == kTick) --last_old;
    return exchanges[last_old - 1].tick;
  }
};

// The measurements complete in the board's record, in order; a measurement
// whose exchanges are not the ones above fails the test.
std::vector<RecordedMeasurement> recorded_measurements() {
  const std::vector<pigd::CommandRecord> all = hibtest::board().record().commands();
  std::vector<RecordedMeasurement> found;
  auto is_trigger = [](const pigd::CommandRecord& c, uint32_t level) {
    return c.cmd == kWrite && c.p1 == kTrig && c.p2 == level;
  };
  auto is_echo_read = [](const pigd::CommandRecord& c) { return c.cmd == kRead && c.p1 == kEcho; };
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (!is_trigger(all[i], 1)) continue;
    RecordedMeasurement m;
    size_t next = i + 1;
    bool complete = false;
    if (is_trigger(all[next], 0)) {
      for (size_t* tick_at : {&m.rise_tick_at, &m.fall_tick_at}) {
        while (++next < all.size() && is_echo_read(all[next])) {
        }
        if (next >= all.size() || all[next].cmd != kTick || !is_echo_read(all[next - 1])) break;
        *tick_at = next - i;
        complete = tick_at == &m.fall_tick_at;
      }
    }
    if (!complete) {
      // Only the last one may still be under way.
      EXPECT_EQ(std::find_if(all.begin() + std::ptrdiff_t(i) + 1, all.end(),
                             [&](const pigd::CommandRecord& c) { return is_trigger(c, 1); }),
                all.end())
          << "a measurement's exchanges are not trigger, reads, tick, reads, tick";
      break;
    }
    m.exchanges.assign(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(next) + 1);
    found.push_back(std::move(m));
    i = next;
  }
  return found;
}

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
    // holds far apart, and the measuring thread held up long enough can see
    // an echo high past the sonar's bound; such a measurement times no echo,
    // and another is made.
    std::vector<RecordedMeasurement> record;
    double measured = kInf;
    auto timed = [&] { return record.size() == 1 && record[0].saw_echo() && measured != kInf; };
    for (int attempt = 0; attempt < 40 && !timed(); ++attempt) {
      hibtest::board().record().clear_record();
      measured = sonar->distance(100);
      record = recorded_measurements();
    }
    ASSERT_TRUE(timed()) << "forty measurements and none timed an echo";
    const RecordedMeasurement& m = record[0];
    // The distance is the time between the tick read right after the read
    // that first found the echo high and the one right after the read that
    // first found it low.
    EXPECT_EQ(measured, m.distance());
    EXPECT_EQ(sonar->echo_tick, m.rise_tick());

    // The board's echo: 500 us after the trigger's fall, for the round trip.
    const std::vector<pigd::sim::LevelChange> trigger = hibtest::board().record().level_changes(kTrig);
    const std::vector<pigd::sim::LevelChange> echo = hibtest::board().record().level_changes(kEcho);
    ASSERT_EQ(trigger.size(), 2u);
    ASSERT_EQ(echo.size(), 2u);
    EXPECT_EQ(echo[0].tick - trigger[1].tick, pigd::sim::SonarModel::kEchoDelayUs);
    EXPECT_EQ(echo[1].tick - echo[0].tick, pigd::sim::SonarModel::echo_length_us(cm));
    // Each tick read comes no earlier than its edge, and the edge no earlier
    // than the answer before the last exchange that still saw the old level:
    // the reads see each edge as soon as the board makes it, never late. (The
    // board takes the trigger's fall before it answers that write, so on a
    // loaded machine the echo can be high before the first read is sent.)
    EXPECT_GE(int32_t(m.rise_tick() - echo[0].tick), 0);
    EXPECT_GT(int32_t(echo[0].tick - m.answered_before_last_old_level(m.rise_tick_at - 1)), 0);
    size_t first_low = m.rise_tick_at + 1;
    while (m.exchanges[first_low].result != 0) ++first_low;
    EXPECT_EQ(first_low, m.fall_tick_at - 1);
    EXPECT_GE(int32_t(m.fall_tick() - echo[1].tick), 0);
    EXPECT_GT(int32_t(echo[1].tick - m.answered_before_last_old_level(first_low)), 0);
  }
  EXPECT_EQ(received->count(), 0u) << "a direct measurement emits nothing";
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
      for (const pigd::sim::LevelChange& change : hibtest::board().record().level_changes(kEcho))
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
  model->set_stuck(pigd::sim::SonarModel::Stuck::high);
  EXPECT_EQ(sonar->distance(10), kInf);
}

TEST_F(SonarTest, AnEchoThatNeverRisesGivesTheSmallDistanceBetweenTwoTickReadings) {
  model->set_stuck(pigd::sim::SonarModel::Stuck::low);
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
  // The worker emits what each measurement's exchanges make, exactly when it
  // is below the limit, and value holds it when it is emitted. An obstacle
  // beyond the limit, then one within it: it runs until the record shows a
  // timed echo of each, one dropped and two emitted.
  constexpr double kLimit = 100;
  std::vector<double> value_at_each;  // written on the measuring thread only
  hibSonar* const measuring = sonar.get();
  sonar->value_changed.connect([measuring, &value_at_each](double) { value_at_each.push_back(measuring->value); });
  hibtest::board().record().clear_record();
  model->set_distance(150);
  sonar->start(kLimit);
  auto timed_echoes = [](bool emitted) {
    const std::vector<RecordedMeasurement> all = recorded_measurements();
    return std::count_if(all.begin(), all.end(), [&](const RecordedMeasurement& m) {
      return m.saw_echo() && m.distance() != kInf && (m.distance() < kLimit) == emitted;
    });
  };
  ASSERT_TRUE(hibtest::wait_until([&] { return timed_echoes(false) >= 1; }, 20.0));
  model->set_distance(50);
  ASSERT_TRUE(hibtest::wait_until([&] { return timed_echoes(true) >= 2; }, 20.0));
  sonar.reset();  // waits for the worker to end

  std::vector<double> expected;
  for (const RecordedMeasurement& m : recorded_measurements())
    if (m.distance() < kLimit) expected.push_back(m.distance());
  EXPECT_EQ(received->values(), expected);
  EXPECT_EQ(value_at_each, expected);
}

TEST_F(SonarTest, AMissingEchoIsMeasuredAsASmallDistanceAndEmitted) {
  // Without an echo, the rise's wait runs out, and the tick read after it, one
  // read finding the echo low and the next tick read follow: the distance is
  // the time of that one exchange, however long a loaded machine made it, and
  // the worker emits each one below its limit.
  model->set_stuck(pigd::sim::SonarModel::Stuck::low);
  hibtest::board().record().clear_record();
  constexpr double kLimit = 100;
  sonar->start(kLimit);
  ASSERT_TRUE(hibtest::wait_until([&] { return received->count() >= 3; }));
  sonar.reset();  // waits for the worker to end
  std::vector<double> expected;
  const std::vector<pigd::CommandRecord> all = hibtest::board().record().commands();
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
  model->set_stuck(pigd::sim::SonarModel::Stuck::high);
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
