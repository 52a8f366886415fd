// The board when its timer thread runs late, as on a loaded machine: two
// dials turning at once, one forward and one backward, while a call from
// outside the timer thread changes a line. The board must still show every
// step at its own time, filter by board time, and report each filtered change
// once, in order, with a level word that agrees with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "connected_test.h"
#include "hibrotarydial.h"
#include "input_reports.h"
#include "pigsim/encoder_model.hpp"
#include "report_log.h"
#include "sim_fixture.h"

using hibrix::bcm_t;

namespace {

// The demo's dials: (switch, pin0, pin1).
constexpr unsigned kSwitchA = 17, kPin0A = 27, kPin1A = 22;
constexpr unsigned kSwitchB = 16, kPin0B = 20, kPin1B = 21;
constexpr unsigned kPhaseLines[] = {kPin0A, kPin1A, kPin0B, kPin1B};
// A line nothing else here uses, changed from outside the timer thread.
constexpr unsigned kOutsideLine = 19;
constexpr uint64_t kStepUs = 1000000 / pigsim::EncoderModel::kDefaultSpeed;
constexpr uint64_t kFilterUs = 500;  // the dials' glitch filter
// How long the timer thread is held up: well past both turns' last step.
constexpr uint64_t kStallUs = 60000;

using hibtest::Report;
using hibtest::ReportLog;

class SimLatenessTest : public hibtest::ConnectedTest {};

TEST_F(SimLatenessTest, ALateTimerKeepsTwoTurningDialsExactWhileALineChangesFromOutside) {
  pigsim::Board& board = hibtest::board();
  pigsim::EncoderModel knob_a(board, kSwitchA, kPin0A, kPin1A);
  pigsim::EncoderModel knob_b(board, kSwitchB, kPin0B, kPin1B);
  hibRotaryDial dial_a{bcm_t(kSwitchA), bcm_t(kPin0A), bcm_t(kPin1A)};
  hibRotaryDial dial_b{bcm_t(kSwitchB), bcm_t(kPin0B), bcm_t(kPin1B)};
  inputtest::sync_reports();
  ASSERT_EQ(dial_a.phases, 3);
  ASSERT_EQ(dial_b.phases, 3);
  uint32_t phase_mask = 0;
  for (unsigned gpio : kPhaseLines) phase_mask |= 1u << gpio;
  ReportLog log(board, phase_mask);
  ASSERT_TRUE(log.ok());
  const uint32_t levels_before = board.reported_bank1();
  board.clear_record();

  // While the timer thread is held up, once every step is overdue, a line
  // changes from this thread.
  constexpr int kDetents = 2;
  const uint64_t start = board.now_us();
  board.schedule_in(0, [] { std::this_thread::sleep_for(std::chrono::microseconds(kStallUs)); });
  knob_a.turn(kDetents);
  knob_b.turn(-kDetents);
  const uint64_t all_due = start + 4 * kDetents * kStepUs;
  while (board.now_us() < all_due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board.drive(kOutsideLine, 1);
  board.release(kOutsideLine);

  ASSERT_TRUE(knob_a.wait_idle() && knob_b.wait_idle());
  inputtest::sync_reports();
  ASSERT_TRUE(board.wait_reports_delivered());
  EXPECT_EQ(dial_a.value, 4 * kDetents);
  EXPECT_EQ(dial_b.value, -4 * kDetents);

  // Each dial's steps keep their spacing on the board, however late they ran.
  for (const pigsim::EncoderModel* knob : {&knob_a, &knob_b}) {
    SCOPED_TRACE("dial on " + std::to_string(knob->switch_line()));
    std::vector<pigsim::LevelChange> steps;
    for (const pigsim::LevelChange& change : board.level_changes()) {
      if (change.gpio == knob->a_line() || change.gpio == knob->b_line()) steps.push_back(change);
    }
    ASSERT_EQ(steps.size(), size_t(4 * kDetents));
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].tick - steps[i - 1].tick, kStepUs) << "step " << i;
  }

  // Every step is reported once, a filter's time after it, in tick order; each
  // level word differs from the one before in the changed line alone.
  std::vector<pigsim::LevelChange> expected;
  for (const pigsim::LevelChange& change : board.level_changes()) {
    if (std::find(std::begin(kPhaseLines), std::end(kPhaseLines), change.gpio) != std::end(kPhaseLines)) {
      expected.push_back({change.tick + uint32_t(kFilterUs), change.gpio, change.level});
    }
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const pigsim::LevelChange& a, const pigsim::LevelChange& b) { return a.tick < b.tick; });
  const std::vector<Report> reports = log.reports();
  ASSERT_EQ(reports.size(), expected.size());
  uint32_t levels = levels_before;
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_EQ(reports[i].flags, 0);
    EXPECT_EQ(reports[i].tick, expected[i].tick);
    const uint32_t bit = 1u << expected[i].gpio;
    EXPECT_EQ(reports[i].level ^ levels, bit) << "line " << expected[i].gpio;
    EXPECT_EQ((reports[i].level & bit) != 0, expected[i].level == 1);
    levels = reports[i].level;
  }
}

}  // namespace
