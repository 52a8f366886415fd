// The rotary dial against the simulated board: its set-up order and starting
// phase, the quadrature decoding in both directions, a long bouncing turn,
// reports that must count nothing, the switch's trace line, reset, and the end
// of its reports when it is destroyed (also for a report that comes while it
// is being destroyed).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_log.h"
#include "connected_test.h"
#include "hibrotarydial.h"
#include "input_reports.h"
#include "pigsim/encoder_model.hpp"
#include "sim_fixture.h"

using hibrix::bcm_t;
using hibtest::Sent;
using hibtest::watched;
using inputtest::Emissions;
using namespace hibtest::cmd;

namespace {

// The demo's first dial: built as (17, 27, 22), so pin0 is 27 and pin1 is 22.
constexpr unsigned kSwitch = 17, kPin0 = 27, kPin1 = 22;
// The demo's second dial.
constexpr unsigned kSwitchB = 16, kPin0B = 20, kPin1B = 21;

// The commands sent, with NB's handle and mask left out (they vary).
std::vector<Sent> sent() { return hibtest::sent_without_parameters_of(kNb); }

// Sets a phase line the way the encoder's contact does: low is closed, high open.
void set_line(unsigned gpio, unsigned level) {
  if (level == 0) {
    hibtest::board().drivers().drive(gpio, 0);
  } else {
    hibtest::board().drivers().release(gpio);
  }
}

class RotaryDialTest : public hibtest::ConnectedTest {};

TEST_F(RotaryDialTest, InitReadsTheStartingPhaseBeforeRegisteringForThePhaseLines) {
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  const std::vector<Sent> expected = {
      {kModes, kSwitch, 0}, {kPud, kSwitch, 2}, {kNb, 0, 0},        {kFg, kSwitch, 500},
      {kModes, kPin1, 0},   {kPud, kPin1, 2},   {kModes, kPin0, 0}, {kPud, kPin0, 2},
      {kRead, kPin1, 0},    {kRead, kPin0, 0},  {kNb, 0, 0},        {kFg, kPin1, 500},
      {kNb, 0, 0},          {kFg, kPin0, 500},
  };
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(dial.pin.bcm, kSwitch);
  EXPECT_EQ(dial.pin0.bcm, kPin0);
  EXPECT_EQ(dial.pin1.bcm, kPin1);
  EXPECT_TRUE(watched(kSwitch) && watched(kPin0) && watched(kPin1));
  EXPECT_EQ(dial.value, 0);
  EXPECT_FALSE(dial.state());
}

TEST_F(RotaryDialTest, TheStartingPhaseHasPin0InBit0AndPin1InBit1) {
  struct Case {
    unsigned level0, level1;
    int phases;
  };
  for (const Case& c : {Case{1, 1, 3}, Case{0, 1, 2}, Case{1, 0, 1}, Case{0, 0, 0}}) {
    SCOPED_TRACE("pin0 " + std::to_string(c.level0) + ", pin1 " + std::to_string(c.level1));
    set_line(kPin0, c.level0);
    set_line(kPin1, c.level1);
    // The previous case's dial left its 500 µs glitch filters on the lines; a
    // change still inside one would be reported to this dial after its reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    hibtest::board().notify().wait_reports_delivered(5.0);
    hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
    EXPECT_EQ(dial.phases, c.phases);
    EXPECT_EQ(dial.level0, c.level0);
    EXPECT_EQ(dial.level1, c.level1);
  }
}

TEST_F(RotaryDialTest, ADefaultDialMakesNoDaemonCallAndKnowsNoPhase) {
  hibRotaryDial dial;
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(dial.phases, -1);
  EXPECT_EQ(dial.value, 0);
  EXPECT_EQ(dial.pin0.bcm, 99u);
  EXPECT_EQ(dial.pin1.bcm, 99u);
}

TEST_F(RotaryDialTest, AQuadratureCycleCountsFourInItsDirection) {
  struct Change {
    unsigned gpio, level;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::vector<int> counts;
  };
  const std::vector<Case> cases = {
      {"pin1 leads", {{kPin1, 0}, {kPin0, 0}, {kPin1, 1}, {kPin0, 1}}, {1, 2, 3, 4}},
      {"pin0 leads", {{kPin0, 0}, {kPin1, 0}, {kPin0, 1}, {kPin1, 1}}, {-1, -2, -3, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
    ASSERT_EQ(dial.phases, 3);
    Emissions<int> counts(dial.value_changed);
    inputtest::sync_reports();
    for (size_t i = 0; i < c.changes.size(); ++i) {
      set_line(c.changes[i].gpio, c.changes[i].level);
      ASSERT_TRUE(counts.wait_for(i + 1)) << "no count after change " << i;
    }
    inputtest::sync_reports();
    EXPECT_EQ(counts.values(), c.counts);
    EXPECT_EQ(dial.value, c.counts.back());
    EXPECT_EQ(dial.phases, 3);
  }
}

TEST_F(RotaryDialTest, ALongBouncingTurnCountsEveryStepAndNothingElse) {
  pigd::sim::EncoderModel knob(hibtest::board(), kSwitch, kPin0, kPin1, pigd::sim::Bounce::typical());
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  Emissions<int> counts(dial.value_changed);
  inputtest::sync_reports();

  knob.turn(25);
  ASSERT_TRUE(knob.wait_idle(30.0));
  inputtest::sync_reports();
  EXPECT_EQ(knob.position(), 100);
  EXPECT_EQ(dial.value, 100);
  EXPECT_EQ(counts.values().back(), 100);
  // 50 clean changes of pin0 would be all; bounce makes several of each.
  EXPECT_GT(hibtest::board().record().level_changes(kPin0).size(), 200u) << "the contacts did not bounce";

  knob.turn(-25);
  ASSERT_TRUE(knob.wait_idle(30.0));
  inputtest::sync_reports();
  EXPECT_EQ(dial.value, 0);
  EXPECT_EQ(dial.phases, 3);
}

// Reports the board cannot produce on its own, given to trigger directly:
// each line alone only ever changes its level, one bit at a time.
TEST_F(RotaryDialTest, RepeatedLevelsAndDoubleChangesCountNothing) {
  struct Report {
    unsigned gpio, level;
  };
  struct Case {
    const char* name;
    unsigned level0, level1;  // the stored levels beforehand, with phases 3
    std::vector<Report> reports;
    std::vector<int> counts;
    int phases;  // afterwards
    unsigned level0_after, level1_after;
  };
  const std::vector<Case> cases = {
      {"pin0 repeats its level", 1, 1, {{kPin0, 1}}, {}, 3, 1, 1},
      {"pin1 repeats its level", 1, 1, {{kPin1, 1}}, {}, 3, 1, 1},
      // pin1's fall was lost: pin0's fall then changes both bits. It counts
      // nothing, but its level is kept, so pin1's rise counts from 3 to 2.
      {"both bits change", 1, 0, {{kPin0, 0}, {kPin1, 1}}, {-1}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
    Emissions<int> counts(dial.value_changed);
    dial.level0 = c.level0;
    dial.level1 = c.level1;
    ASSERT_EQ(dial.phases, 3);
    for (const Report& r : c.reports) dial.trigger(bcm_t(r.gpio), r.level);
    EXPECT_EQ(counts.values(), c.counts);
    EXPECT_EQ(dial.phases, c.phases);
    EXPECT_EQ(dial.level0, c.level0_after);
    EXPECT_EQ(dial.level1, c.level1_after);
  }
}

TEST_F(RotaryDialTest, WatchdogReportsChangeAndPrintNothing) {
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  Emissions<int> counts(dial.value_changed);
  Emissions<bool> states(dial.state_changed);
  // Watchers on edges the dial does not use show that the reports came.
  std::vector<std::unique_ptr<inputtest::LineWatcher>> watchers;
  for (unsigned gpio : {kSwitch, kPin0, kPin1}) {
    watchers.push_back(std::make_unique<inputtest::LineWatcher>(gpio, hibrix::EDGE_RISING));
  }

  hibtest::CaptureStdout capture;
  for (unsigned gpio : {kSwitch, kPin0, kPin1}) hibtest::board().notify().inject_watchdog(gpio);
  for (const auto& watcher : watchers) {
    ASSERT_TRUE(hibtest::wait_until([&] { return watcher->count(2) == 1; }, 10.0));
  }
  inputtest::sync_reports();
  EXPECT_EQ(capture.text(), "");
  EXPECT_TRUE(counts.values().empty());
  EXPECT_TRUE(states.values().empty());
  EXPECT_FALSE(dial.state());
  EXPECT_EQ(dial.value, 0);
  EXPECT_EQ(dial.phases, 3);
  EXPECT_EQ(dial.level0, 1u);
  EXPECT_EQ(dial.level1, 1u);
}

TEST_F(RotaryDialTest, TheSwitchWritesItsTraceLineAndTogglesTheState) {
  pigd::sim::EncoderModel knob(hibtest::board(), kSwitch, kPin0, kPin1, pigd::sim::Bounce::typical());
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  Emissions<bool> states(dial.state_changed);
  const std::string line = "hibButton::trigger 17 : 0\n";
  inputtest::sync_reports();

  hibtest::CaptureStdout first;
  knob.click();
  ASSERT_TRUE(knob.wait_idle());
  inputtest::sync_reports();
  EXPECT_EQ(first.text(), line);
  EXPECT_TRUE(dial.state());

  hibtest::CaptureStdout second;
  knob.click();
  ASSERT_TRUE(knob.wait_idle());
  inputtest::sync_reports();
  EXPECT_EQ(second.text(), line);
  EXPECT_FALSE(dial.state());
  EXPECT_EQ(states.values(), (std::vector<bool>{true, false}));
  EXPECT_EQ(dial.value, 0) << "the switch moves no count";
}

TEST_F(RotaryDialTest, ResetClearsCountAndStateSilently) {
  pigd::sim::EncoderModel knob(hibtest::board(), kSwitch, kPin0, kPin1);
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  Emissions<int> counts(dial.value_changed);
  Emissions<bool> states(dial.state_changed);
  inputtest::sync_reports();
  hibtest::CaptureStdout capture;  // the switch's trace line
  knob.step(3);
  knob.click();
  ASSERT_TRUE(knob.wait_idle());
  inputtest::sync_reports();
  ASSERT_EQ(counts.values(), (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(dial.state());

  dial.reset();
  EXPECT_EQ(dial.value, 0);
  EXPECT_FALSE(dial.state());
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(states.size(), 1u);

  knob.step(1);
  ASSERT_TRUE(counts.wait_for(4));
  EXPECT_EQ(counts.values().back(), 1);
}

TEST_F(RotaryDialTest, APhaseLevelThatCouldNotBeReadIsLearnedFromTheFirstReport) {
  hibtest::CaptureStdout capture;  // the backend reports the bad line's errors
  // pin0 on a line the daemon refuses: its level cannot be read.
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(99), bcm_t(kPin1)};
  capture.text();
  EXPECT_EQ(dial.phases, -1);
  Emissions<int> counts(dial.value_changed);

  dial.trigger(bcm_t(kPin1), 0);  // pin0 still unknown: nothing to count against
  EXPECT_EQ(dial.phases, -1);
  dial.trigger(bcm_t(99), 1);  // now both are known: phase 1, still no count
  EXPECT_EQ(dial.phases, 1);
  dial.trigger(bcm_t(99), 0);  // 1 to 0 counts up
  EXPECT_EQ(counts.values(), (std::vector<int>{1}));
  EXPECT_EQ(dial.phases, 0);
}

TEST_F(RotaryDialTest, ADestroyedDialStopsItsLinesReportsOnly) {
  pigd::sim::EncoderModel knob_a(hibtest::board(), kSwitch, kPin0, kPin1);
  pigd::sim::EncoderModel knob_b(hibtest::board(), kSwitchB, kPin0B, kPin1B);
  auto dial_a = std::make_unique<hibRotaryDial>(bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1));
  hibRotaryDial dial_b{bcm_t(kSwitchB), bcm_t(kPin0B), bcm_t(kPin1B)};
  Emissions<int> counts_b(dial_b.value_changed);
  Emissions<bool> states_b(dial_b.state_changed);
  inputtest::sync_reports();

  hibtest::board().record().clear_record();
  dial_a.reset();
  for (unsigned gpio : {kSwitch, kPin0, kPin1}) EXPECT_FALSE(watched(gpio)) << gpio;
  // Its callbacks go pin1's first, then pin0's, then the switch's: each
  // cancel narrows the handle's mask.
  std::vector<uint32_t> masks;
  for (const pigd::CommandRecord& nb : hibtest::commands_of(kNb)) masks.push_back(nb.p2);
  const uint32_t b_lines = (1u << kSwitchB) | (1u << kPin0B) | (1u << kPin1B);
  EXPECT_EQ(masks, (std::vector<uint32_t>{b_lines | (1u << kSwitch) | (1u << kPin0), b_lines | (1u << kSwitch),
                                          b_lines}));
  for (unsigned gpio : {kSwitchB, kPin0B, kPin1B}) EXPECT_TRUE(watched(gpio)) << gpio;

  hibtest::CaptureStdout capture;
  knob_a.turn(1);
  knob_a.click();
  knob_b.turn(1);
  knob_b.click();
  ASSERT_TRUE(knob_a.wait_idle());
  ASSERT_TRUE(knob_b.wait_idle());
  inputtest::sync_reports();
  EXPECT_EQ(capture.text(), "hibButton::trigger 16 : 0\n");
  EXPECT_EQ(counts_b.values(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(states_b.values(), (std::vector<bool>{true}));
}

TEST_F(RotaryDialTest, AReportThatComesWhileTheDialIsBeingDestroyedCountsNothing) {
  // A program that ends while the callback thread still works through a turn's
  // reports: the destructor cancels the lines one at a time, and meanwhile a
  // report of a line not yet cancelled can still come. Here the callback
  // thread is held in the dial's first count, so the destructor waits in its
  // first cancel, pin1's, with pin0's callback still registered; a report of
  // pin0 then would count a step of pin0 alone, one the knob never made.
  auto* const dial = new hibRotaryDial(bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> counts;
  bool release = false;
  dial->value_changed.connect([&](int count) {
    std::unique_lock<std::mutex> lock(mutex);
    counts.push_back(count);
    changed.notify_all();
    // Only the first count holds its thread, and at most 10 s.
    if (counts.size() == 1) changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  });
  inputtest::sync_reports();
  set_line(kPin1, 0);  // from phase 3 to 1: counts 1
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !counts.empty(); }));
  }
  std::thread destroying([dial] { delete dial; });
  // Once pin1 is no longer watched, the destructor is in its first cancel,
  // and it stays there while the first count holds the callback thread.
  EXPECT_TRUE(hibtest::wait_until([] { return !watched(kPin1); }, 10.0));
  EXPECT_TRUE(watched(kPin0));
  dial->trigger(bcm_t(kPin0), 0);  // pin0's report, as the callback thread would hand it over
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  destroying.join();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(counts, (std::vector<int>{1}));
}

}  // namespace
