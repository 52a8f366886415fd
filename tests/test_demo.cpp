// The console demo: its example receivers, and the whole program under the
// simulated board (the greeting byte for byte, the display, the dial lines,
// the switch's trace line), through pigpiod-sim and through demo/run-demo;
// its orderly end on SIGINT and SIGTERM, and its end without a daemon or when
// the daemon goes.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "demo_programs.h"
#include "libhibrix.h"
#include "output_text.h"
#include "pigsim/board_file.hpp"
#include "pigsim/child_process.hpp"
#include "pigd/wire_commands.hpp"
#include "sim_fixture.h"
#include "running_program.h"
#include "temp_file.h"

// The demo's example receivers, from demo/main.cpp.
void on_level(unsigned int level);
void funktion(double x);

using hibtest::contains;
using hibtest::demo_greeting;
using hibtest::kDemo;
using hibtest::kDemoBoard;
using hibtest::kRunDemo;
using hibtest::kSim;
using hibtest::lines_of;

namespace {

// The demo under the simulator with the demo's board and `script`.
hibtest::ProcessResult run_demo_with(const std::string& script) {
  const hibtest::TempFile file(script);
  return hibtest::run_process({kSim, "--quiet", "--board", kDemoBoard, "--script", file.path(), "--", kDemo}, {}, 60);
}

// A simulated daemon of the test's own with the demo's board: the two dials
// and the display.
class DemoDaemon {
 public:
  DemoDaemon() {
    std::string error;
    loaded_ = pigd::sim::load_board_file(board_, kDemoBoard, devices_, error);
    EXPECT_TRUE(loaded_) << error;
    start();
  }
  bool ok() const { return loaded_ && server_ && server_->ok(); }
  pigd::sim::Board& board() { return board_; }
  uint16_t port() const { return port_; }
  // The environment of a program that talks to it.
  std::vector<std::string> environment() const { return pigd::sim::environment_with_daemon("127.0.0.1", port_); }
  // Every connection ends, as when the daemon is killed.
  void stop() { server_.reset(); }
  // A new daemon on the same port.
  void start() {
    server_ = std::make_unique<pigd::Server>(board_, "127.0.0.1", port_);
    if (port_ == 0) port_ = server_->port();
  }
  // Once the demo has opened the display and watches both dials' lines.
  // Set up means done with every set-up request: the display open, the
  // dials watched, and the last dial's last glitch filter (line 20's) set.
  // A stop before that filter's answer only waits for it: the demo takes a
  // stop signal once it is set up.
  bool demo_is_set_up(double timeout_s = 30) {
    uint32_t dial_lines = 0;
    for (unsigned line : {17, 27, 22, 16, 20, 21}) dial_lines |= 1u << line;
    return hibtest::wait_until(
        [&] {
          if (board_.i2c().open_i2c_handles() != 1 || (board_.notify().watched_bits() & dial_lines) != dial_lines) return false;
          for (const pigd::CommandRecord& c : board_.record().commands())
            if (c.cmd == pigd::wire::kFg && c.p1 == 20) return true;
          return false;
        },
        timeout_s);
  }

 private:
  pigd::sim::Board board_;
  pigd::sim::DeviceSet devices_;
  uint16_t port_ = 0;
  bool loaded_ = false;
  std::unique_ptr<pigd::Server> server_;
};

TEST(DemoStop, OnSigintOrSigtermItClosesTheDisplayAndStopsItsConnectionThenEndsWithStatusZero) {
  // Run after run against one daemon: a handle left open by each would pile
  // up there (the daemon has 512), so each run must leave none.
  DemoDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  for (int run = 0; run < 20; ++run) {
    const int stop_signal = run % 2 == 0 ? SIGINT : SIGTERM;
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(stop_signal));
    daemon.board().record().clear_record();
    hibtest::RunningProgram demo({kDemo}, daemon.environment());
    ASSERT_TRUE(demo.started()) << demo.start_error();
    ASSERT_TRUE(daemon.demo_is_set_up()) << demo.out();
    demo.signal(stop_signal);
    ASSERT_TRUE(demo.wait_finished(30)) << demo.out();
    EXPECT_EQ(demo.exit_code(), 0) << demo.err();
    EXPECT_EQ(demo.out(), demo_greeting());
    EXPECT_EQ(daemon.board().i2c().open_i2c_handles(), 0);
    // Its notification handle is closed by the client library's stop (NC),
    // not only by the kernel closing the socket at the process's end.
    bool closed_display = false, closed_notifications = false;
    for (const pigd::CommandRecord& c : daemon.board().record().commands()) {
      closed_display = closed_display || (c.cmd == pigd::wire::kI2cc && c.result == 0);
      closed_notifications = closed_notifications || (c.cmd == pigd::wire::kNc && c.result == 0);
    }
    EXPECT_TRUE(closed_display);
    EXPECT_TRUE(closed_notifications);
    if (HasFailure()) break;
  }
}

// (A daemon killed under the demo: test_faults.cpp.) One restarted in its
// place does not know the demo's connection either.
TEST(DemoStop, ADaemonRestartedUnderTheDemoEndsItWithOneLineAndStatusOne) {
  DemoDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  hibtest::RunningProgram demo({kDemo}, daemon.environment());
  ASSERT_TRUE(demo.started()) << demo.start_error();
  ASSERT_TRUE(daemon.demo_is_set_up()) << demo.out();
  daemon.stop();
  daemon.start();
  ASSERT_TRUE(daemon.ok());
  // It notices within about a second; the bound only keeps a fault from
  // holding the suite.
  ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not notice: " << demo.out();
  EXPECT_EQ(demo.exit_code(), 1);
  EXPECT_EQ(demo.out(), demo_greeting() + "error: lost the connection to the daemon\n");
}

TEST(DemoStop, WithoutADaemonItSaysSoAfterTheGreetingAndEndsWithStatusOne) {
  DemoDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  const std::string port = std::to_string(daemon.port());
  daemon.stop();  // nothing listens on its port now
  const hibtest::ProcessResult result =
      hibtest::run_process({kDemo}, {{"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", port}}, 30);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1) << "a crash is 128 + its signal";
  const std::string not_connected = "Error: not connected to Pi\n";
  EXPECT_EQ(result.out, hibrix::banner() + "\ngpio:\t-- hibLinux(): FAIL\n" + not_connected + "-2011\nhw rev:\t" +
                            not_connected + "-2011\ndeamon:\t17\n\n\n" +
                            "error: no connection to the daemon\n"
                            "hint: start the daemon (pigpiod) first, or run the demo on the simulated board: "
                            "./run demo\n");
}

TEST(DemoStop, WithEveryNotificationHandleTakenItSaysWhatTheDaemonAnswered) {
  DemoDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  for (int i = 0; i < 32; ++i) ASSERT_GE(daemon.board().notify().notify_open([](unsigned, unsigned, uint32_t, uint32_t) {}), 0);
  const hibtest::ProcessResult result = hibtest::run_process({kDemo}, {{"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", std::to_string(daemon.port())}}, 30);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(contains(result.out,
                       "\n\nerror: the daemon answers, but refused a notification handle: it answered -24 (no handle "
                       "available: all 32 are taken)\n"
                       "hint: end one of the daemon's other clients, then start the demo again\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "no connection to the daemon")) << result.out;
}

TEST(DemoReceivers, PrintWhatTheyReceive) {
  struct Case {
    void (*print)();
    std::string line;
  };
  const std::vector<Case> cases = {
      {[] { on_level(5); }, "on_level:5\n"},
      {[] { on_level(0); }, "on_level:0\n"},
      {[] { funktion(2.5); }, "free function: 2.5\n"},
      {[] { funktion(3.0); }, "free function: 3\n"},
      {[] { funktion(-0.125); }, "free function: -0.125\n"},
      {[] { funktion(1.0 / 3.0); }, "free function: 0.333333\n"},
      {[] { funktion(1e21); }, "free function: 1e+21\n"},
  };
  for (const Case& c : cases) {
    hibtest::CaptureStdout capture;
    c.print();
    EXPECT_EQ(capture.text(), c.line);
  }
}

TEST(Demo, WithNothingTurnedItPrintsTheGreetingOnly) {
  const hibtest::ProcessResult result = run_demo_with(
      "wait-watch 17 27 22 16 20 21\n"
      "+300ms display show\n");
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The display's picture comes from the simulator; all before it is the program's.
  const size_t picture = result.out.find("##");
  ASSERT_NE(picture, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(0, picture), demo_greeting());
  EXPECT_TRUE(contains(result.out, "#blink!          #\n#                #\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "backlight on, 0 dropped")) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(Demo, EachDialPrintsItsOwnLinesAndTheSwitchItsTraceLine) {
  // Each step waits for the program's last line of the one before, so every
  // line can be told apart by where it comes.
  const hibtest::ProcessResult result = run_demo_with(
      "wait-watch 17 27 22 16 20 21\n"
      "wait-command FG 20\n"
      "+100ms A turn 1\n"
      "wait-output \"Dial A: 4\"\n"
      "+100ms B turn -1\n"
      "wait-output \"Dial B: -4\"\n"
      "+100ms A click\n"
      "wait-output \"hibButton::trigger\"\n"
      "+100ms B turn 2\n"
      "wait-output \"Dial B: 4\"\n"
      "+300ms print done\n");
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_EQ(result.out.substr(0, demo_greeting().size()), demo_greeting());
  const std::vector<std::string> lines = lines_of(result.out.substr(demo_greeting().size()));
  const std::vector<std::string> expected = {
      "Dial A: 1",  "Dial A: 2",  "Dial A: 3",  "Dial A: 4",  //
      "Dial B: -1", "Dial B: -2", "Dial B: -3", "Dial B: -4",  //
      "hibButton::trigger 17 : 0",                             //
      "Dial B: -3", "Dial B: -2", "Dial B: -1", "Dial B: 0",   //
      "Dial B: 1",  "Dial B: 2",  "Dial B: 3",  "Dial B: 4",   //
      "done"};
  EXPECT_EQ(lines, expected);
}

TEST(Demo, RunDemoShowsTheProgramAndTheDisplayAndEndsByItself) {
  // An empty PIGPIO_ADDR: the simulator, not the test's own board.
  const hibtest::ProcessResult result =
      hibtest::run_process({kRunDemo, HIBRIX_BINARY_DIR}, {{"PIGPIO_ADDR", ""}}, 60);
  ASSERT_FALSE(result.timed_out) << result.out << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, demo_greeting().size()), demo_greeting());
  EXPECT_TRUE(contains(result.out, "Dial A: 1\nDial A: 2\nDial A: 3\nDial A: 4\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "Dial B: -1\nDial B: -2\nDial B: -3\nDial B: -4\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "hibButton::trigger 17 : 0\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "#blink!          #\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "backlight on, 0 dropped")) << result.out;
}

TEST(Demo, RunDemoWithPigpioAddrTalksToThatDaemon) {
  // The test's own simulated board stands in for a real daemon; the demo runs
  // for ever there, so it is stopped at the timeout once it has set up.
  pigd::sim::Board& board = hibtest::board();
  hibtest::reset_board();
  const hibtest::ProcessResult result = hibtest::run_process(
      {kRunDemo, HIBRIX_BINARY_DIR},
      {{"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", std::to_string(hibtest::server_port())}}, 3);
  EXPECT_TRUE(result.timed_out) << "the demo does not end by itself: " << result.err;
  EXPECT_EQ(result.out.substr(0, demo_greeting().size()), demo_greeting());
  bool opened_display = false;
  for (const pigd::CommandRecord& c : board.record().commands()) {
    opened_display = opened_display || (c.cmd == pigd::wire::kI2co && c.p1 == 1 && c.p2 == 39);
  }
  EXPECT_TRUE(opened_display);
  EXPECT_TRUE(contains(result.err, "against the daemon at 127.0.0.1")) << result.err;
}

}  // namespace
