// The push button against the simulated board: its pin settings, the toggling
// state and its signal, bounce swallowed by the glitch filter, and the end of
// its reports when it is destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "command_log.h"
#include "connected_test.h"
#include "hibbutton.h"
#include "input_reports.h"
#include "pigsim/button_model.hpp"
#include "sim_fixture.h"

using hibrix::bcm_t;
using hibtest::Sent;
using hibtest::sent;
using hibtest::watched;
using inputtest::Emissions;
using namespace hibtest::cmd;

namespace {

constexpr unsigned kLine = 5;
constexpr unsigned kOtherLine = 6;

class ButtonTest : public hibtest::ConnectedTest {};

TEST_F(ButtonTest, InitMakesAPulledUpInputReportingFallingEdgesThroughTheFilter) {
  hibButton button{bcm_t(kLine)};
  const auto commands = sent();
  // The count is asserted before the indexing below, so a missing command ends the test here
  // instead of reading past the end, and an extra one fails it too.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0], (Sent{kModes, kLine, 0}));
  // Mode 0 is input and pull 2 is up in pigpio's numbering: the line rests high and a press takes
  // it low, which is why the falling edge counts as the press.
  EXPECT_EQ(commands[1], (Sent{kPud, kLine, 2}));
  // Only the command is compared here, not its parameters; that the line itself is being reported
  // is checked by watched() below.
  EXPECT_EQ(commands[2].cmd, kNb) << "the edge callback is registered third";
  EXPECT_EQ(commands[3], (Sent{kFg, kLine, 500}));
  EXPECT_TRUE(watched(kLine));
  EXPECT_EQ(hibtest::board().notify().glitch_steady(kLine), 500u);
  EXPECT_EQ(button.pin.bcm, kLine);
  EXPECT_GE(button.pin.callback_id, 0);
  EXPECT_FALSE(button.state());
}

TEST_F(ButtonTest, ADefaultButtonMakesNoDaemonCall) {
  hibButton button;
  EXPECT_TRUE(sent().empty());
  // 99 marks a button without a line, so the constructor has nothing to set up.
  EXPECT_EQ(button.pin.bcm, 99u);
  EXPECT_FALSE(button.state());
}

TEST_F(ButtonTest, EachPressFlipsTheStateOnceWhileReleasesAndBounceReportNothing) {
  pigd::sim::ButtonModel contact(hibtest::board(), kLine, pigd::sim::Bounce::typical());
  hibButton button{bcm_t(kLine)};
  Emissions<bool> states(button.state_changed);
  inputtest::sync_reports();

  // Three clicks make six clean edges, three falling and three rising. Starting from false, the
  // falling ones alone give true, false, true; a rising edge or a bounce that got through would
  // add entries to the list.
  for (int i = 0; i < 3; ++i) contact.click();
  ASSERT_TRUE(contact.wait_idle());
  inputtest::sync_reports();

  EXPECT_EQ(states.values(), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(button.state());
  // The contact did bounce: far more raw changes than the six clean ones.
  EXPECT_GT(hibtest::board().record().level_changes(kLine).size(), 6u);
}

TEST_F(ButtonTest, ChangeStateEmitsOnlyAChange) {
  hibButton button{bcm_t(kLine)};
  Emissions<bool> states(button.state_changed);
  // A new button is already false, so setting false is no change and must stay silent.
  button.change_state(false);
  EXPECT_TRUE(states.values().empty());
  EXPECT_FALSE(button.state());
  button.change_state(true);
  // The repeated true must add nothing: the list below holds one entry for the two calls.
  button.change_state(true);
  EXPECT_EQ(states.values(), (std::vector<bool>{true}));
  EXPECT_TRUE(button.state());
}

// trigger is called directly on a button without a line, so neither the board nor the glitch
// filter takes part. Levels 0, 1 and 2 and three different pins each flip the state once.
TEST_F(ButtonTest, ReportsFlipTheStateWhateverPinAndLevelTheyCarry) {
  hibButton button;
  Emissions<bool> states(button.state_changed);
  button.trigger(bcm_t(3), 0);
  button.trigger(bcm_t(kLine), 1);
  button.trigger(bcm_t(99), 2);
  EXPECT_EQ(states.values(), (std::vector<bool>{true, false, true}));
}

TEST_F(ButtonTest, ADestroyedButtonStopsItsLinesReportsOnly) {
  pigd::sim::ButtonModel dropped_contact(hibtest::board(), kLine);
  pigd::sim::ButtonModel kept_contact(hibtest::board(), kOtherLine);
  // Held by pointer so that it can be destroyed in mid-test while the other button lives on.
  auto dropped = std::make_unique<hibButton>(bcm_t(kLine));
  hibButton kept{bcm_t(kOtherLine)};
  Emissions<bool> kept_states(kept.state_changed);
  inputtest::sync_reports();

  // Destruction must end the reports of this line alone, so both lines are checked straight after
  // it.
  dropped.reset();
  EXPECT_FALSE(watched(kLine));
  EXPECT_TRUE(watched(kOtherLine));

  // A press of the destroyed button's line must reach nothing, and the other
  // button goes on working.
  dropped_contact.click();
  kept_contact.click();
  ASSERT_TRUE(dropped_contact.wait_idle());
  ASSERT_TRUE(kept_contact.wait_idle());
  inputtest::sync_reports();
  // Exactly one entry: the kept button's own press. A press on the dropped line that reached it
  // would flip it back and add a false.
  EXPECT_EQ(kept_states.values(), (std::vector<bool>{true}));
}

}  // namespace
