// The board when its timer thread runs late, as on a loaded machine: two
// dials turning at once, one forward and one backward, while a call from
// outside the timer thread changes a line. The board must still show every
// step at its own time, filter by board time, and report each filtered change
// once, in order, with a level word that agrees with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
constexpr uint64_t kStepUs = 1000000 / pigd::sim::EncoderModel::kDefaultSpeed;
constexpr uint64_t kFilterUs = 500;  // the dials' glitch filter
// The longest the timer thread is held up should this thread never come to
// its change (a failed assertion): the board must not stay stuck.
constexpr auto kLongestStall = std::chrono::seconds(30);

using hibtest::Report;
using hibtest::ReportLog;

class SimLatenessTest : public hibtest::ConnectedTest {};

TEST_F(SimLatenessTest, ALateTimerKeepsTwoTurningDialsExactWhileALineChangesFromOutside) {
  pigd::sim::Board& board = hibtest::board();
  pigd::sim::EncoderModel knob_a(board, kSwitchA, kPin0A, kPin1A);
  pigd::sim::EncoderModel knob_b(board, kSwitchB, kPin0B, kPin1B);
  hibRotaryDial dial_a{bcm_t(kSwitchA), bcm_t(kPin0A), bcm_t(kPin1A)};
  hibRotaryDial dial_b{bcm_t(kSwitchB), bcm_t(kPin0B), bcm_t(kPin1B)};
  inputtest::sync_reports();
  ASSERT_EQ(dial_a.phases, 3);
  ASSERT_EQ(dial_b.phases, 3);
  uint32_t phase_mask = 0;
  for (unsigned gpio : kPhaseLines) phase_mask |= 1u << gpio;
  ReportLog log(board, phase_mask);
  ASSERT_TRUE(log.ok());
  const uint32_t levels_before = board.notify().reported_bank1();
  board.record().clear_record();

  // The timer thread is held up until every step and its filter time is
  // overdue and this thread is about to change a line; the change waits for
  // the overdue actions, which then run late. Held by events, not for a set
  // time, so however slowly this thread comes to the change it finds them
  // still waiting.
  constexpr int kDetents = 2;
  auto changing = std::make_shared<std::atomic<bool>>(false);
  board.timer().schedule_in(0, [changing] {
    const auto give_up = std::chrono::steady_clock::now() + kLongestStall;
    while (!*changing && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  knob_a.turn(kDetents);
  knob_b.turn(-kDetents);
  const uint64_t all_due = board.system().now_us() + 4 * kDetents * kStepUs + kFilterUs;
  while (board.system().now_us() < all_due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *changing = true;
  board.drivers().drive(kOutsideLine, 1);
  board.drivers().release(kOutsideLine);

  ASSERT_TRUE(knob_a.wait_idle() && knob_b.wait_idle());
  inputtest::sync_reports();
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  EXPECT_EQ(dial_a.value, 4 * kDetents);
  EXPECT_EQ(dial_b.value, -4 * kDetents);

  // Each dial's steps keep their spacing on the board, however late they ran.
  for (const pigd::sim::EncoderModel* knob : {&knob_a, &knob_b}) {
    SCOPED_TRACE("dial on " + std::to_string(knob->switch_line()));
    std::vector<pigd::sim::LevelChange> steps;
    for (const pigd::sim::LevelChange& change : board.record().level_changes()) {
      if (change.gpio == knob->a_line() || change.gpio == knob->b_line()) steps.push_back(change);
    }
    ASSERT_EQ(steps.size(), size_t(4 * kDetents));
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].tick - steps[i - 1].tick, kStepUs) << "step " << i;
  }

  // Every step is reported once, a filter's time after it, in tick order; each
  // level word differs from the one before in the changed line alone, and
  // holds the outside line as the record has it at the report's tick (a
  // report may fall between its change and its release).
  const std::vector<pigd::sim::LevelChange> outside = board.record().level_changes(kOutsideLine);
  auto outside_level_at = [&](uint32_t tick) {
    uint32_t level = (levels_before >> kOutsideLine) & 1;
    for (const pigd::sim::LevelChange& change : outside)
      if (change.tick <= tick) level = change.level;
    return level;
  };
  const uint32_t outside_bit = 1u << kOutsideLine;
  std::vector<pigd::sim::LevelChange> expected;
  for (const pigd::sim::LevelChange& change : board.record().level_changes()) {
    if (std::find(std::begin(kPhaseLines), std::end(kPhaseLines), change.gpio) != std::end(kPhaseLines)) {
      expected.push_back({change.tick + uint32_t(kFilterUs), change.gpio, change.level});
    }
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const pigd::sim::LevelChange& a, const pigd::sim::LevelChange& b) { return a.tick < b.tick; });
  const std::vector<Report> reports = log.reports();
  ASSERT_EQ(reports.size(), expected.size());
  uint32_t levels = levels_before;
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_EQ(reports[i].flags, 0);
    EXPECT_EQ(reports[i].tick, expected[i].tick);
    const uint32_t bit = 1u << expected[i].gpio;
    EXPECT_EQ((reports[i].level ^ levels) & ~outside_bit, bit) << "line " << expected[i].gpio;
    EXPECT_EQ((reports[i].level & bit) != 0, expected[i].level == 1);
    EXPECT_EQ((reports[i].level >> kOutsideLine) & 1, outside_level_at(reports[i].tick));
    levels = reports[i].level;
  }
}

}  // namespace

namespace {

// A turn can start from an action that comes to the timer's queue after its
// time, as a key's turn does when the thread that read the key is held up
// between taking the time and queueing the first step, while the board has
// stamped later changes meanwhile. The steps then start where the board's
// time has got to and keep their spacing: squeezed together, a phase line's
// pulse would be shorter than the dial's glitch filter and never reported.
TEST_F(SimLatenessTest, ATurnQueuedAfterItsTimeKeepsItsStepsApart) {
  pigd::sim::Board& board = hibtest::board();
  pigd::sim::EncoderModel knob(board, kSwitchB, kPin0B, kPin1B);
  hibRotaryDial dial{bcm_t(kSwitchB), bcm_t(kPin0B), bcm_t(kPin1B)};
  inputtest::sync_reports();
  ASSERT_EQ(dial.phases, 3);
  board.record().clear_record();

  // The outside line's change is stamped now; the turn's action is due two
  // steps' time before that.
  const uint64_t now = board.system().now_us();
  board.drivers().drive(kOutsideLine, 1);
  auto turned = std::make_shared<std::atomic<bool>>(false);
  board.timer().schedule_at(now - 2 * kStepUs, [&knob, turned] {
    knob.turn(-1);
    *turned = true;
  });
  const auto give_up = std::chrono::steady_clock::now() + kLongestStall;
  while (!*turned && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(*turned);
  ASSERT_TRUE(knob.wait_idle());
  board.drivers().release(kOutsideLine);
  inputtest::sync_reports();
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  EXPECT_EQ(dial.value, -4);

  const uint32_t outside_change = board.record().level_changes(kOutsideLine).at(0).tick;
  std::vector<pigd::sim::LevelChange> steps;
  for (const pigd::sim::LevelChange& change : board.record().level_changes()) {
    if (change.gpio == kPin0B || change.gpio == kPin1B) steps.push_back(change);
  }
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_GE(int32_t(steps[0].tick - outside_change), 0);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].tick - steps[i - 1].tick, kStepUs) << "step " << i;
}

}  // namespace
