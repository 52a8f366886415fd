// The observable bases every device builds on: what emits and what does not,
// and that state and value can be read from another thread while written.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hibstate.h"
#include "hibvalue.h"

namespace {

// Behaves like the push button: stores a new state and emits only on a change.
class EmittingState : public hibState {
 public:
  EmittingState() : hibState(false) {}
  void change_state(bool new_state) override {
    ++change_calls;
    if (new_state == state()) return;
    set_state(new_state);
    state_changed(new_state);
  }
  int change_calls = 0;
};

class HibStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.state_changed.connect([this](bool s) { received.push_back(s); });
  }
  EmittingState state;
  std::vector<bool> received;
};

TEST_F(HibStateTest, StartsWithTheInitialStateAndSetStateNeverEmits) {
  EXPECT_FALSE(state.state());
  state.set_state(true);
  EXPECT_TRUE(state.state());
  state.set_state(false);
  EXPECT_FALSE(state.state());
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(state.change_calls, 0);
}

TEST_F(HibStateTest, ToggleGoesThroughTheDevicesChangeStateAndEmitsOncePerToggle) {
  state.toggle_state();
  EXPECT_TRUE(state.state());
  EXPECT_EQ(received, std::vector<bool>{true});

  state.toggle_state();
  EXPECT_FALSE(state.state());
  EXPECT_EQ(received, (std::vector<bool>{true, false}));
  EXPECT_EQ(state.change_calls, 2);
}

TEST_F(HibStateTest, SlotConnectedAfterAChangeGetsOnlyLaterChanges) {
  state.change_state(true);
  std::vector<bool> late;
  state.state_changed.connect([&late](bool s) { late.push_back(s); });
  state.change_state(false);
  EXPECT_EQ(late, std::vector<bool>{false});
  EXPECT_EQ(received, (std::vector<bool>{true, false}));
}

TEST_F(HibStateTest, BlockedSignalDeliversNothingAndAfterUnblockingOnlyLaterChanges) {
  state.state_changed.block();
  state.change_state(true);
  state.change_state(false);
  state.toggle_state();
  EXPECT_TRUE(state.state());  // the state itself still changes
  EXPECT_TRUE(received.empty());

  state.state_changed.unblock();
  state.change_state(false);
  EXPECT_EQ(received, std::vector<bool>{false});
}

TEST(HibValue, FreshValuesHoldZeroAndNoSlots) {
  hibValue<int> count;
  hibValue<double> distance;
  EXPECT_EQ(count.value, 0);
  EXPECT_EQ(distance.value, 0.0);
  EXPECT_EQ(count.value_changed.slot_count(), 0u);
  EXPECT_EQ(distance.value_changed.slot_count(), 0u);
}

// Written the way the devices update them: a dial steps its count, the range
// finder assigns distances; a reader on another thread polls meanwhile.
TEST(HibValue, CanBeReadFromAnotherThreadWhileTheDeviceUpdatesIt) {
  hibValue<int> count;
  hibValue<double> distance;
  EmittingState state;
  std::vector<int> counts;
  count.value_changed.connect([&counts](int c) { counts.push_back(c); });

  constexpr int kSteps = 2000;
  std::thread device([&] {
    for (int i = 0; i < kSteps; ++i) {
      const int step = (i % 4 == 3) ? -1 : 1;
      const int now = (count.value += step);
      count.value_changed(now);
      distance.value = i * 0.5;
      state.toggle_state();
    }
  });
  long observed = 0;
  for (int i = 0; i < kSteps; ++i) {
    const int c = count.value;
    const double d = distance.value;
    observed += c + static_cast<long>(d) + state.state();
  }
  device.join();

  EXPECT_GE(observed, 0);  // counts and distances never go negative here
  EXPECT_EQ(count.value, kSteps / 2);
  EXPECT_EQ(distance.value, (kSteps - 1) * 0.5);
  ASSERT_EQ(counts.size(), static_cast<size_t>(kSteps));
  EXPECT_EQ(counts.back(), kSteps / 2);
}

}  // namespace
