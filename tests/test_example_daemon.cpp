// The examples without a daemon, with one whose notification handles are all
// taken, with one that never answers, and with one that goes while they wait:
// each ends with status 1 and one line of its own (with a hint when it could
// not connect), as the demo does.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "demo_programs.h"
#include "loopback_port.h"
#include "pigsim/board.hpp"
#include "pigsim/child_process.hpp"
#include "pigd/server.hpp"
#include "running_program.h"
#include "sim_fixture.h"
#include "temp_file.h"

namespace {

struct Example {
  const char* name;  // its directory
  bool has_script;
  // For the examples that run until stopped: a board of the test's own where
  // the example's would let it end.
  const char* board_text = nullptr;
  // The program's file, where it is not named as its directory.
  const char* program = nullptr;
};

const Example kAccelDisplay{"accel_display", true, nullptr, "hibrix-accel-display"};
const Example kExamples[] = {
    {"button", true}, {"dial", true},   {"display", true}, {"stopwatch", true}, {"sonar", true},
    {"led", false},   {"beeper", false}, {"buzzer", false}, {"timer", false},   kAccelDisplay,
};
// Those still there when their daemon goes: each runs until stopped.
const Example kWaitingExamples[] = {
    {"button", true}, {"dial", true}, {"display", true}, {"stopwatch", true},
    // Nothing within the limit: it waits for readings that never come.
    {"sonar", true, "sonar ranger 23 24 distance=250\n"},
    kAccelDisplay,
};

std::string program_name(const Example& e) { return e.program != nullptr ? e.program : e.name; }
std::string program_of(const Example& e) {
  return std::string(HIBRIX_BINARY_DIR) + "/examples/" + e.name + "/" + program_name(e);
}
std::string board_of(const Example& e) {
  return std::string(HIBRIX_SOURCE_DIR) + "/examples/" + e.name + "/" + e.name + ".board";
}

std::string last_line(const std::string& out) {
  if (out.empty() || out.back() != '\n') return "(no whole last line) " + out;
  const size_t start = out.rfind('\n', out.size() - 2);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

class ExampleDaemon : public ::testing::TestWithParam<Example> {};
class WaitingExampleDaemon : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleDaemon, WithoutADaemonItSaysSoWithAHintAndEndsWithStatusOne) {
  const Example& e = GetParam();
  const hibtest::LoopbackPort closed(false);
  hibtest::RunningProgram program({program_of(e)}, closed.environment());
  ASSERT_TRUE(program.started()) << program.start_error();
  ASSERT_TRUE(program.wait_finished(30)) << "it did not end: " << program.out();
  EXPECT_EQ(program.exit_code(), 1);
  // The program as it was started: the hint's command runs it as it is.
  const std::string command = std::string("pigpiod-sim --board ") + e.name + ".board" +
                              (e.has_script ? std::string(" --script ") + e.name + ".script" : "") + " -- " +
                              program_of(e);
  EXPECT_EQ(program.out(),
            "-- hibLinux(): FAIL\n"
            "error: no connection to the daemon\n"
            "hint: start the daemon (pigpiod) first, or run this on the simulated board: " +
                command + "\n");
}

// The client library connects only with one of the daemon's 32 notification
// handles: the example says what the daemon answered, not that it is missing.
TEST_P(ExampleDaemon, WithEveryNotificationHandleTakenItSaysWhatTheDaemonAnswered) {
  pigd::sim::Board board;
  pigd::Server daemon(board, "127.0.0.1", 0);
  ASSERT_TRUE(daemon.ok()) << daemon.error();
  for (int i = 0; i < 32; ++i) ASSERT_GE(board.notify().notify_open([](unsigned, unsigned, uint32_t, uint32_t) {}), 0);
  hibtest::RunningProgram program({program_of(GetParam())},
                                  pigd::sim::environment_with_daemon("127.0.0.1", daemon.port()));
  ASSERT_TRUE(program.started()) << program.start_error();
  ASSERT_TRUE(program.wait_finished(30)) << "it did not end: " << program.out();
  EXPECT_EQ(program.exit_code(), 1);
  EXPECT_EQ(program.out(),
            "-- hibLinux(): FAIL\n"
            "error: the daemon answers, but refused a notification handle: it answered -24 (no handle available: "
            "all 32 are taken)\n"
            "hint: end one of the daemon's other clients, then start the program again\n");
}

TEST_P(ExampleDaemon, WithADaemonThatNeverAnswersItEndsWithOneLineAndStatusOne) {
  const hibtest::LoopbackPort silent(true);
  hibtest::RunningProgram program({program_of(GetParam())}, silent.environment());
  ASSERT_TRUE(program.started()) << program.start_error();
  ASSERT_TRUE(program.wait_finished(30)) << "it did not end: " << program.out();
  EXPECT_EQ(program.exit_code(), 1);
  EXPECT_EQ(program.out(), "error: the daemon does not answer\n");
}

// The daemon is killed once the example has said what it does; it notices
// at its next question.
TEST_P(WaitingExampleDaemon, ADaemonLostWhileItWaitsEndsItWithOneLineAndStatusOne) {
  const Example& e = GetParam();
  const hibtest::TempFile own_board(e.board_text != nullptr ? e.board_text : "");
  hibtest::RunningProgram sim({hibtest::kSim, "--port", "0", "--board", e.board_text != nullptr ? own_board.path() : board_of(e)},
                              pigd::sim::environment_with_daemon("127.0.0.1", 8888));
  ASSERT_TRUE(sim.started()) << sim.start_error();
  const std::regex listening("listening on [0-9.]+:([0-9]+)");
  std::smatch match;
  std::string said;
  ASSERT_TRUE(hibtest::wait_until(
      [&] {
        said = sim.out();
        return std::regex_search(said, match, listening);
      },
      10))
      << sim.err();
  hibtest::RunningProgram program({program_of(e)},
                                  pigd::sim::environment_with_daemon("127.0.0.1", unsigned(std::stoul(match[1].str()))));
  ASSERT_TRUE(program.started()) << program.start_error();
  ASSERT_TRUE(hibtest::wait_until([&] { return !program.out().empty() && program.out().back() == '\n'; }, 30))
      << program.out() << program.err();
  sim.signal(SIGKILL);
  ASSERT_TRUE(program.wait_finished(30)) << "it did not notice: " << program.out();
  EXPECT_EQ(program.exit_code(), 1) << program.err();
  EXPECT_EQ(last_line(program.out()), "error: lost the connection to the daemon\n") << program.out();
}

std::string name_of(const ::testing::TestParamInfo<Example>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Examples, ExampleDaemon, ::testing::ValuesIn(kExamples), name_of);
INSTANTIATE_TEST_SUITE_P(Examples, WaitingExampleDaemon, ::testing::ValuesIn(kWaitingExamples), name_of);

}  // namespace
