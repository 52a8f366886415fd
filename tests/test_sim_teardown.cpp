// A board taken apart while its timer thread is busy: the action running at
// that moment may still schedule the next one (a trigger pulse's end wakes
// the range finder, which schedules its echo), and that must neither crash
// nor run anything once the board is going.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "pigsim/board.hpp"
#include "pigsim/sonar_model.hpp"

namespace {

// An action that schedules itself again as soon as it has run.
struct Chain {
  pigd::sim::Board& board;
  std::atomic<int>& runs;
  void operator()() const {
    ++runs;
    board.timer().schedule_in(0, *this);
  }
};

TEST(SimBoardTeardown, ABoardGoesWhileItsActionsScheduleMore) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs{0};
    auto board = std::make_unique<pigd::sim::Board>();
    board->timer().schedule_in(0, Chain{*board, runs});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (runs < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GE(runs, 10) << "the chain of actions did not run";
    board.reset();
    const int after = runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, after) << "an action ran after the board was gone";
  }
}

TEST(SimBoardTeardown, ABoardGoesRightAfterATriggerPulseStarts) {
  for (int round = 0; round < 50; ++round) {
    pigd::sim::Board board;
    pigd::sim::SonarModel sonar(board, 23, 24);
    ASSERT_EQ(board.lines().trigger(23, 10 + round % 20, 1), 0);
  }
}

}  // namespace
