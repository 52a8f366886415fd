// Pins and the node bases against the in-process simulated board: what they
// send to the daemon, in which order, what they print, and what their
// destruction does to registered callbacks and to the line.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "command_log.h"
#include "connected_test.h"
#include "hibcall.h"
#include "hibnodein.h"
#include "hibnodeout.h"
#include "hibpin.h"
#include "pigd/wire_extension.hpp"
#include "sim_fixture.h"

using hibrix::bcm_t;
using hibtest::Sent;
using hibtest::sent;
using hibtest::watched;
using hibtest::writes_to;
using namespace hibtest::cmd;

namespace {

// Keeps the calls it gets in order, behind a mutex, so that a test can poll count() while an edge
// is being delivered. In these tests a receiver is declared before the pins that use it, so it is
// destroyed after them.
struct CountingReceiver : hibCall {
  std::mutex lock;
  std::vector<std::pair<unsigned, unsigned>> calls;
  void trigger(bcm_t pin, unsigned level) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.emplace_back(pin, level);
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }
};

class PinTest : public hibtest::ConnectedTest {};

// ---- pins -------------------------------------------------------------------------------

TEST_F(PinTest, DefaultPinsAreUnboundAndMakeNoDaemonCall) {
  hibPinIn in;
  hibPinOut out;
  EXPECT_EQ(in.bcm, 99u);
  EXPECT_EQ(in.mode, hibrix::IO_IN);
  EXPECT_EQ(in.pud, hibrix::PUD_OFF);
  EXPECT_EQ(in.callback_id, -1);
  EXPECT_EQ(out.bcm, 99u);
  EXPECT_EQ(out.mode, hibrix::IO_OUT);
  EXPECT_EQ(out.pud, hibrix::PUD_OFF);
  EXPECT_EQ(out.callback_id, -1);
  EXPECT_TRUE(sent().empty());
}

TEST_F(PinTest, AnUnboundPinsGetLevelReturnsTheDaemonsCodeSilently) {
  hibPinIn pin;
  hibtest::CaptureStdout capture;
  EXPECT_EQ(pin.get_level(), -3);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(sent(), (std::vector<Sent>{{kRead, 99, 0}}));
}

TEST_F(PinTest, AnOutputPinSetsDirectionThenPullAndDumpsItsSettings) {
  hibPinOut pin(bcm_t(18), hibrix::PUD_OFF);
  // Comparing the whole list checks the order and also that nothing else was sent, such as a write
  // of a level.
  EXPECT_EQ(sent(), (std::vector<Sent>{{kModes, 18, 1}, {kPud, 18, 0}}));
  EXPECT_EQ(pin.bcm, 18u);
  EXPECT_EQ(pin.callback_id, -1);

  hibtest::CaptureStdout capture;
  pin.dump();
  EXPECT_EQ(capture.text(), "\nPin:  18 \nMode: 1 \nPud:  0 \n");
}

TEST_F(PinTest, AnInputPinSetsDirectionThenPull) {
  hibPinIn pin(bcm_t(27), hibrix::PUD_UP);
  EXPECT_EQ(sent(), (std::vector<Sent>{{kModes, 27, 0}, {kPud, 27, 2}}));
  hibtest::CaptureStdout capture;
  pin.dump();
  EXPECT_EQ(capture.text(), "\nPin:  27 \nMode: 0 \nPud:  2 \n");
}

struct InitCase {
  const char* name;
  unsigned line, io, pud;
  int result;          // init's result: the pull call's
  const char* output;  // the reports of the failed calls
};

TEST_F(PinTest, InitMakesThePullCallEvenWhenTheDirectionFailsAndReturnsItsResult) {
  const std::vector<InitCase> cases = {
      {"bad direction", 17, 9, 2, 0, "Error: mode not 0-7\n"},
      {"bad pull", 17, 0, 5, -6, "Error: pud not 0-2\n"},
      {"bad line", 99, 1, 0, -3, "Error: GPIO not 0-53\nError: GPIO not 0-53\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The board's record runs on from case to case, so it is emptied for sent() to hold this
    // case's two commands alone.
    hibtest::board().record().clear_record();
    hibPinOut pin;
    hibtest::CaptureStdout capture;
    // The cast reaches the base's init, which takes the direction as an argument, so a direction
    // that an output pin would not pass itself can be tried.
    int result = static_cast<hibPin&>(pin).init(bcm_t(c.line), hibrix::io_t(c.io), hibrix::pud_t(c.pud));
    EXPECT_EQ(capture.text(), c.output);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sent(), (std::vector<Sent>{{kModes, c.line, c.io}, {kPud, c.line, c.pud}}));
    // The requested settings are held even when the daemon refused them.
    EXPECT_EQ(pin.bcm, c.line);
    EXPECT_EQ(pin.mode, c.io);
    EXPECT_EQ(pin.pud, c.pud);
  }
}

TEST_F(PinTest, LineOperationsForwardTheirArgumentsInTheDaemonsOrder) {
  hibPinOut pin(bcm_t(24), hibrix::PUD_OFF);
  // Drops the constructor's two commands, so that records[0] to records[4] below match the five
  // calls in order.
  hibtest::board().record().clear_record();
  pin.set_level(0);
  pin.trigger_level(1, 10);  // the pin takes the level first
  pin.set_glitch_filter(300);
  pin.set_noise_filter(1000, 2000);
  pin.get_io_mode();
  auto records = hibtest::board().record().commands();
  // An assertion that ends the test here, because records[1] and records[3] are indexed below.
  ASSERT_EQ(records.size(), 5u);
  // Sent shows a command's first two parameters. TRIG and FN carry a third in their extension,
  // read separately below: for the pulse 10 is here and the level 1 there, for the noise filter
  // 1000 is here and 2000 there.
  EXPECT_EQ(sent(), (std::vector<Sent>{{kWrite, 24, 0}, {kTrig, 24, 10}, {kFg, 24, 300}, {kFn, 24, 1000}, {kModeg, 24, 0}}));
  EXPECT_EQ(pigd::wire::ExtensionReader(records[1].ext).u32s(), std::vector<uint32_t>{1}) << "TRIG's level";
  EXPECT_EQ(pigd::wire::ExtensionReader(records[3].ext).u32s(), std::vector<uint32_t>{2000}) << "FN's active";

  ASSERT_TRUE(hibtest::wait_until([] { return hibtest::board().record().level_changes(24).size() >= 2; }, 5.0));
  auto pulse = hibtest::board().record().level_changes(24);
  // The earlier write of 0 is expected to leave no change on a line already low, so the first
  // entry is the pulse's rise and the second its fall.
  EXPECT_EQ(pulse[0].level, 1u);
  EXPECT_EQ(pulse[1].level, 0u);
  // A rise at tick 5000 must be followed by a fall between 5010 and 6000: never shorter than the
  // 10 asked for, with room above for a loaded machine.
  EXPECT_GE(pulse[1].tick - pulse[0].tick, 10u);
  EXPECT_LE(pulse[1].tick - pulse[0].tick, 1000u);
}

TEST_F(PinTest, DestroyingAnInputPinCancelsExactlyItsOwnCallback) {
  CountingReceiver first, second;
  // Registered first, so were its callback still there it would run before the other one.
  auto dropped = std::make_unique<hibPinIn>(bcm_t(5), hibrix::PUD_UP);
  int id = dropped->set_callback(&first, hibrix::EDGE_EITHER);
  ASSERT_GE(id, 0);
  EXPECT_EQ(dropped->callback_id, id);
  // The client library refuses a second callback of the same function for the same line and edge.
  hibPinIn kept(bcm_t(5), hibrix::PUD_UP);
  // EDGE_FALLING differs from the first pin's EDGE_EITHER, so both registrations are accepted, and
  // the fall driven below matches both.
  ASSERT_GE(kept.set_callback(&second, hibrix::EDGE_FALLING), 0);

  dropped.reset();
  ASSERT_TRUE(watched(5)) << "the other pin's callback on the line stays";
  hibtest::board().drivers().drive(5, 0);
  // Waiting for the second receiver is what gives the zero below its meaning: the edge has by then
  // been delivered.
  ASSERT_TRUE(hibtest::wait_until([&] { return second.count() >= 1; }, 5.0));
  EXPECT_EQ(first.count(), 0u);
  hibtest::board().drivers().release(5);  // while still watched, so the client sees the line return
}

TEST_F(PinTest, DestroyingTheLastPinOnALineStopsTheLinesReports) {
  CountingReceiver receiver;
  {
    hibPinIn pin(bcm_t(6), hibrix::PUD_UP);
    ASSERT_GE(pin.set_callback(&receiver, hibrix::EDGE_EITHER), 0);
    ASSERT_TRUE(watched(6));
  }
  // Checked without waiting, so the pin's destructor must have ended the watch by the time it
  // returns.
  EXPECT_FALSE(watched(6));
}

TEST_F(PinTest, AnInputPinThatNeverRegisteredMakesNoDaemonCallWhenDestroyed) {
  // Opened outside the inner scope so that it still captures while the pin's destructor runs.
  hibtest::CaptureStdout capture;
  {
    hibPinIn pin(bcm_t(5), hibrix::PUD_UP);
    hibtest::board().record().clear_record();
  }
  EXPECT_TRUE(sent().empty());
  // Cancelling is done in the client library, so a stray cancel would show only as its report.
  EXPECT_EQ(capture.text(), "");
}

TEST_F(PinTest, ACallbackCancelledByHandIsCancelledAgainOnDestructionAndThatIsReported) {
  CountingReceiver receiver;
  hibtest::CaptureStdout capture;
  {
    hibPinIn pin(bcm_t(7), hibrix::PUD_UP);
    int id = pin.set_callback(&receiver, hibrix::EDGE_FALLING);
    ASSERT_GE(id, 0);
    EXPECT_EQ(pin.cancel_callback(id), 0);
    EXPECT_EQ(pin.callback_id, id) << "cancel_callback leaves the stored id alone";
  }
  // One line, not two: the cancel by hand succeeds silently, and the destructor, still holding the
  // id, tries again and fails.
  EXPECT_EQ(capture.text(), "Error: callback not found\n");
}

// ---- nodes -------------------------------------------------------------------------------

// The smallest concrete input device: it records the edges that reach it.
struct ProbeInput : hibNodeIn {
  CountingReceiver edges;
  // Hands the edge to the locked receiver, so the test can wait on edges.count() as it does for a
  // plain receiver.
  void trigger(bcm_t pin, unsigned level) override { edges.trigger(pin, level); }
  void change_state(bool new_state) override { set_state(new_state); }
};

TEST_F(PinTest, AnInputNodeStartsUnboundAndItsRegisteredCallbackEndsWithIt) {
  {
    ProbeInput node;
    EXPECT_EQ(node.pin.bcm, 99u);
    EXPECT_EQ(node.pin.callback_id, -1);
    EXPECT_FALSE(node.state());
    EXPECT_TRUE(sent().empty());

    node.pin.init(bcm_t(8), hibrix::PUD_UP);
    ASSERT_GE(node.pin.set_callback(&node, hibrix::EDGE_EITHER), 0);
    // The pull-up holds the line high, so driving it to 0 makes a falling edge, recorded as {8,
    // 0}.
    hibtest::board().drivers().drive(8, 0);
    // The edge reaches the node itself through its hibCall part.
    ASSERT_TRUE(hibtest::wait_until([&] { return node.edges.count() >= 1; }, 5.0));
    EXPECT_EQ(node.edges.calls[0], (std::pair<unsigned, unsigned>{8, 0}));
    ASSERT_TRUE(watched(8));
    hibtest::board().drivers().release(8);
    // The release lets the pull-up raise the line again, which is the second edge. Waiting for it
    // keeps the node alive until that edge has been delivered.
    ASSERT_TRUE(hibtest::wait_until([&] { return node.edges.count() >= 2; }, 5.0));
  }
  EXPECT_FALSE(watched(8));
}

class OutputNodeTest : public PinTest {
 protected:
  void SetUp() override {
    // The base's set-up comes first because the node's constructor already sends commands to the
    // daemon.
    PinTest::SetUp();
    node = std::make_unique<hibNodeOut>(bcm_t(18), hibrix::PUD_OFF);
    // Counts emissions of state_changed. The tests below expect none from change_state,
    // toggle_state or set_state on an output node.
    node->state_changed.connect([this](bool) { ++emitted; });
  }
  std::unique_ptr<hibNodeOut> node;
  int emitted = 0;
};

TEST_F(OutputNodeTest, ConstructionConfiguresTheLineAndWritesNoLevel) {
  EXPECT_EQ(sent(), (std::vector<Sent>{{kModes, 18, 1}, {kPud, 18, 0}}));
  EXPECT_FALSE(node->state());
}

TEST_F(OutputNodeTest, ChangeStateWritesOnlyOnAChange) {
  hibtest::board().record().clear_record();
  // A new node's state is false, so this asks for no change and nothing is written, although the
  // node has never set the line's level.
  node->change_state(false);
  EXPECT_EQ(writes_to(18), (std::vector<uint32_t>{}));
  node->change_state(true);
  EXPECT_EQ(writes_to(18), (std::vector<uint32_t>{1}));
  node->change_state(true);
  EXPECT_EQ(writes_to(18), (std::vector<uint32_t>{1}));
  node->change_state(false);
  EXPECT_EQ(writes_to(18), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(emitted, 0);
}

TEST_F(OutputNodeTest, ToggleFlipsTheLineEachTime) {
  hibtest::board().record().clear_record();
  node->toggle_state();
  node->toggle_state();
  node->toggle_state();
  // From false, three toggles write 1, 0 and 1; the odd number leaves both the state and the line
  // at 1.
  EXPECT_EQ(writes_to(18), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_TRUE(node->state());
  EXPECT_EQ(hibtest::board().lines().read(18), 1);
  EXPECT_EQ(emitted, 0);
}

TEST_F(OutputNodeTest, SetStateStoresWithoutWritingSoTheSameChangeThenWritesNothing) {
  hibtest::board().record().clear_record();
  node->set_state(true);
  // change_state compares with the stored state, not with the line: set_state has already stored
  // true, so no write follows and the line stays at 0.
  node->change_state(true);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(hibtest::board().lines().read(18), 0) << "line and state now disagree";
  EXPECT_EQ(emitted, 0);
}

TEST_F(OutputNodeTest, DestroyingTheNodeLeavesTheLineAtItsLastLevel) {
  node->change_state(true);
  hibtest::board().record().clear_record();
  // The record was emptied after the write of 1, so a command found now could come only from the
  // destruction. The line keeps both its level and its output mode.
  node.reset();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(hibtest::board().lines().read(18), 1);
  EXPECT_EQ(hibtest::board().lines().get_mode(18), 1);
}

}  // namespace
