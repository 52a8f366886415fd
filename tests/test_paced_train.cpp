// The timing thread's pacing of a pulse train, on made-up times: when the
// thread comes late, every pulse is still made at its width, the low time
// after a late pulse gives up at most half of itself, and a train too far
// behind skips whole periods.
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
      // Asleep past a whole pulse: it comes late at its width; the low time
      // after it gives up half of itself (350 of 700), the next is on time.
      {"past a whole pulse", {{900, 1400}}, {{0, 1}, {300, 0}, {1400, 1}, {1700, 0}, {2050, 1}, {2350, 0}}},
      // Late for a rise: the pulse keeps its width, the next period catches up.
      {"late for a rise", {{900, 1100}}, {{0, 1}, {300, 0}, {1100, 1}, {1400, 0}, {2000, 1}, {2300, 0}}},
      // Late for a fall: the pulse is longer, never shorter.
      {"late for a fall", {{200, 500}}, {{0, 1}, {500, 0}, {1000, 1}, {1300, 0}, {2000, 1}, {2300, 0}}},
      // Two periods behind: every pulse comes, each low time half its
      // width, until the train is back on its times (at 7000).
      {"two periods behind",
       {{900, 2950}},
       {{0, 1}, {300, 0}, {2950, 1}, {3250, 0}, {3600, 1}, {3900, 0}, {4250, 1}, {4550, 0}, {4900, 1}, {5200, 0},
        {5550, 1}, {5850, 0}, {6200, 1}, {6500, 0}, {7000, 1}, {7300, 0}}},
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

}  // namespace
