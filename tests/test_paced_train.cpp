// The timing thread's pacing of a pulse train, on made-up times: when the
// thread comes late, every pulse is still made at its width, the rises keep
// to the schedule (the low times after a late pulse shrink, down to one 5 µs
// sample), so a thread late for every edge still makes every period, and a
// train too far behind skips whole periods.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "paced_train.hpp"

namespace {

using pigd::PulseTrain;
using pigd::Waveform;
using pigd::cdev::PacedTrain;

struct Edge {
  uint64_t at_us;
  unsigned level;
  bool operator==(const Edge& o) const { return at_us == o.at_us && level == o.level; }
};

std::ostream& operator<<(std::ostream& out, const Edge& e) { return out << e.level << "@" << e.at_us; }

// 1000 µs periods high for 300 µs, rising at 0, 1000, 2000, ...
PacedTrain train_from_zero() {
  Waveform wave;
  wave.period = 1000;
  wave.high = 300;
  PacedTrain train;
  train.set(wave, 0, 0);
  return train;
}

// The thread asleep from `first` until `second`: an edge due meanwhile is
// made at `second`.
using Asleep = std::pair<uint64_t, uint64_t>;

// Runs the train as a timing thread would that wakes at each edge's time
// unless it is asleep then, until `end_us`.
std::vector<Edge> run(PacedTrain& train, const std::vector<Asleep>& asleep, uint64_t end_us, uint64_t max_lag_us,
                      int* skips = nullptr) {
  std::vector<Edge> made;
  for (;;) {
    uint64_t now = train.due_us();
    for (const Asleep& a : asleep)
      if (now >= a.first && now < a.second) now = a.second;
    if (now >= end_us) return made;
    if (train.skip_if_behind(now, max_lag_us)) {
      if (skips) ++*skips;
      continue;
    }
    made.push_back({now, train.next_level()});
    train.made(now);
  }
}

TEST(PacedTrain, LateEdgesAreMadeWholeAndInOrder) {
  struct Case {
    const char* what;
    std::vector<Asleep> asleep;
    std::vector<Edge> made;
  };
  const Case cases[] = {
      {"on time", {}, {{0, 1}, {300, 0}, {1000, 1}, {1300, 0}, {2000, 1}, {2300, 0}}},
      // Asleep past a whole pulse: it comes late at its width; the next is
      // on time.
      {"past a whole pulse", {{900, 1400}}, {{0, 1}, {300, 0}, {1400, 1}, {1700, 0}, {2000, 1}, {2300, 0}}},
      // Asleep past a whole pulse and most of the next period: the low time
      // after the late pulse shrinks to one sample, never to nothing.
      {"nearly a period behind", {{900, 1800}}, {{0, 1}, {300, 0}, {1800, 1}, {2100, 0}, {2105, 1}, {2405, 0},
                                                  {3000, 1}, {3300, 0}}},
      // Late for a rise: the pulse keeps its width, the next period catches up.
      {"late for a rise", {{900, 1100}}, {{0, 1}, {300, 0}, {1100, 1}, {1400, 0}, {2000, 1}, {2300, 0}}},
      // Late for a fall: the pulse is longer, never shorter.
      {"late for a fall", {{200, 500}}, {{0, 1}, {500, 0}, {1000, 1}, {1300, 0}, {2000, 1}, {2300, 0}}},
      // Two periods behind: every pulse comes, each after one sample of low,
      // until the train is back on its times (at 5000).
      {"two periods behind",
       {{900, 2950}},
       {{0, 1}, {300, 0}, {2950, 1}, {3250, 0}, {3255, 1}, {3555, 0}, {3560, 1}, {3860, 0}, {4000, 1}, {4300, 0},
        {5000, 1}, {5300, 0}}},
  };
  for (const Case& c : cases) {
    PacedTrain train = train_from_zero();
    EXPECT_EQ(run(train, c.asleep, c.made.back().at_us + 1, 1000000), c.made) << c.what;
  }
}

TEST(PacedTrain, ATrainTooFarBehindSkipsWholePeriodsOnce) {
  PacedTrain train = train_from_zero();
  int skips = 0;
  // Asleep from 900 to 5500, with at most 2000 µs of lag: the pulses of
  // 1000-5000 go, the train starts again at its next rise, 6000.
  const std::vector<Edge> made = run(train, {{900, 5500}}, 7400, 2000, &skips);
  EXPECT_EQ(made, (std::vector<Edge>{{0, 1}, {300, 0}, {6000, 1}, {6300, 0}, {7000, 1}, {7300, 0}}));
  EXPECT_EQ(skips, 1);
}

// A thread late for every edge by the same time, as a slow wake-up makes it:
// every pulse is at least its width and the rises stay on the schedule, as
// long as two such delays fit into the low time (here 700 µs).
TEST(PacedTrain, AThreadLateForEveryEdgeKeepsToTheSchedule) {
  for (const uint64_t late_us : {0u, 100u, 250u, 340u}) {
    PacedTrain train = train_from_zero();
    std::vector<Edge> made;
    while (made.size() < 200) {
      const uint64_t now = train.due_us() + late_us;
      ASSERT_FALSE(train.skip_if_behind(now, 1000000)) << late_us;
      made.push_back({now, train.next_level()});
      train.made(now);
    }
    for (size_t i = 0; i + 1 < made.size(); i += 2) {
      ASSERT_EQ(made[i].level, 1u);
      EXPECT_GE(made[i + 1].at_us - made[i].at_us, 300u) << "late by " << late_us << ", pulse " << i / 2;
      EXPECT_EQ(made[i].at_us, i / 2 * 1000 + late_us) << "late by " << late_us << ", pulse " << i / 2;
    }
  }
}

}  // namespace
