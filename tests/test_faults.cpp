// Faults from end to end: the daemon killed under the running demo, a display
// that does not answer, input lines that chatter or stick, and eight threads
// sharing the one daemon connection.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hibpin.h"
#include "hibrotarydial.h"
#include "connected_test.h"
#include "input_reports.h"
#include "demo_programs.h"
#include "libhibrix.h"
#include "loopback_port.h"
#include "output_text.h"
#include "running_program.h"
#include "pigsim/child_process.hpp"
#include "pigsim/encoder_model.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"
#include "temp_file.h"

// The client library's text for its error codes.
extern "C" char* pigpio_error(int errnum);

using hibrix::bcm_t;
using hibtest::demo_greeting;
using hibtest::kDemo;
using hibtest::kDemoBoard;
using hibtest::kSim;
using hibtest::lines_of;
using hibtest::TempFile;
using inputtest::Emissions;

namespace {

// The client library's codes for a daemon it can no longer talk to.
constexpr int kFailedToSend = pigd::wire::kClientSendFailed, kFailedToReceive = pigd::wire::kClientReceiveFailed;

// A program beside the test; one that does not start fails the test.
class Program : public hibtest::RunningProgram {
 public:
  Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
      : RunningProgram(argv, environment) {
    EXPECT_TRUE(started()) << start_error();
  }
};

// pigpiod-sim on a free port with `board_file` and, when given, a script.
class Simulator {
 public:
  explicit Simulator(const std::string& board_file, const std::string& script_file = "") {
    std::vector<std::string> argv = {kSim, "--port", "0", "--board", board_file};
    if (!script_file.empty()) argv.insert(argv.end(), {"--script", script_file});
    program_ = std::make_unique<Program>(argv, pigd::sim::environment_with_daemon("127.0.0.1", 8888));
    const std::regex listening("listening on [0-9.]+:([0-9]+)");
    std::smatch match;
    hibtest::wait_until(
        [&] {
          const std::string said = program_->out() + program_->err();
          if (!std::regex_search(said, match, listening)) return false;
          port_ = match[1].str();
          return true;
        },
        10);
    EXPECT_FALSE(port_.empty()) << "pigpiod-sim did not say where it listens: " << program_->err();
  }
  Program& program() { return *program_; }
  // The environment of a program that talks to this simulator.
  std::vector<std::string> client_environment() const {
    return pigd::sim::environment_with_daemon("127.0.0.1", unsigned(std::stoul(port_.empty() ? "0" : port_)));
  }
  void kill_hard() {
    program_->signal(SIGKILL);
    EXPECT_TRUE(program_->wait_ended(10));
  }

 private:
  std::unique_ptr<Program> program_;
  std::string port_;
};

// Over two seconds the demo, which only waits, uses next to no processor time.
void expect_idle_and_alive(Program& demo) {
  const double before = demo.cpu_seconds();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double used = demo.cpu_seconds() - before;
  EXPECT_LT(used, 0.3) << "the demo spins: " << used << " s of processor time in 2 s";
  EXPECT_TRUE(demo.running()) << pigd::sim::describe_wait_status(demo.status());
}

const std::string kLostLine = "error: lost the connection to the daemon";

// The daemon is killed while the demo sits in its wait loop, after both dials
// have counted. The demo asks the daemon every quarter of a second whether it
// is still there; the next question fails, and the demo says so in one line
// and ends with status 1 (the client library's callback thread also says on
// standard error that its socket closed).
TEST(DaemonKilled, WhileTheDemoWaitsItSaysSoInOneLineAndEndsWithStatusOne) {
  const TempFile script(
      "wait-watch 17 27 22 16 20 21 30s\n"
      "wait-command FG 20 30s\n"
      "+100ms A turn 1\n"
      "+100ms B turn -1\n"
      "+120s end\n");
  Simulator sim(kDemoBoard, script.path());
  Program demo({kDemo}, sim.client_environment());
  ASSERT_TRUE(demo.wait_for_output("Dial B: -4\n", 30)) << demo.out() << demo.err();
  expect_idle_and_alive(demo);
  const size_t before_kill = demo.out().size();

  sim.kill_hard();
  // It notices within about a second; the bound only keeps a fault from holding the suite.
  ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not notice: " << demo.out();
  EXPECT_EQ(demo.exit_code(), 1);
  EXPECT_EQ(demo.out().substr(before_kill), kLostLine + "\n");
}

// The daemon goes away while the demo starts up: it is stopped as soon as the
// greeting is out (so it answers nothing more) and then killed. Each request
// the demo made meanwhile fails with one line in the client library's words;
// then the demo says it lost the daemon and ends with status 1.
TEST(DaemonKilled, DuringStartUpEachLaterRequestFailsInOneLineAndTheDemoEndsWithStatusOne) {
  const std::set<std::string> lost = {std::string("Error: ") + pigpio_error(kFailedToSend),
                                      std::string("Error: ") + pigpio_error(kFailedToReceive)};
  Simulator sim(kDemoBoard);
  Program demo({kDemo}, sim.client_environment());
  ASSERT_TRUE(demo.wait_for_output(demo_greeting(), 30)) << demo.out() << demo.err();
  sim.program().signal(SIGSTOP);
  sim.kill_hard();
  ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not notice: " << demo.out();
  EXPECT_EQ(demo.exit_code(), 1);

  const std::string out = demo.out();
  ASSERT_EQ(out.substr(0, demo_greeting().size()), demo_greeting());
  std::vector<std::string> lines = lines_of(out.substr(demo_greeting().size()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kLostLine);
  lines.pop_back();
  for (const std::string& line : lines) EXPECT_EQ(lost.count(line), 1u) << "unexpected line: " << line;
  // At most the display's open and 15 writes and the dials' 18 reported requests.
  EXPECT_LE(lines.size(), 34u);
}

// ---- a daemon that hangs ------------------------------------------------------

const std::string kSilentLine = "error: the daemon does not answer\n";

// The daemon stops (SIGSTOP) while the demo waits: its next question goes
// unanswered, and after about a second the demo counts the daemon as lost,
// with a line of its own, and ends with status 1.
TEST(DaemonHangs, WhileTheDemoWaitsItCountsAsLostWithItsOwnLine) {
  const TempFile script(
      "wait-watch 17 27 22 16 20 21 30s\n"
      "+100ms A turn 1\n"
      "+120s end\n");
  Simulator sim(kDemoBoard, script.path());
  Program demo({kDemo}, sim.client_environment());
  ASSERT_TRUE(demo.wait_for_output("Dial A: 4\n", 30)) << demo.out() << demo.err();
  const size_t before_stop = demo.out().size();
  sim.program().signal(SIGSTOP);
  ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not notice: " << demo.out();
  EXPECT_EQ(demo.exit_code(), 1);
  EXPECT_EQ(demo.out().substr(before_stop), kSilentLine);
  sim.kill_hard();
}

// A stop signal ends the demo whatever a daemon call is doing: here the
// orderly stop cannot finish (its requests go unanswered), so the demo ends
// with one line and status 1, both with a daemon stopped while the demo
// waits and with a listener that never answers, which holds the demo in
// its first request (the greeting's).
TEST(DaemonHangs, AStopSignalEndsTheDemoWithOneLineWhenTheOrderlyStopCannotFinish) {
  for (const int stop_signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(stop_signal));
    {
      SCOPED_TRACE("a stopped daemon");
      const TempFile script("wait-watch 17 27 22 16 20 21 30s\n+120s end\n");
      Simulator sim(kDemoBoard, script.path());
      Program demo({kDemo}, sim.client_environment());
      ASSERT_TRUE(demo.wait_for_output(demo_greeting(), 30)) << demo.out() << demo.err();
      sim.program().signal(SIGSTOP);
      demo.signal(stop_signal);
      ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not stop: " << demo.out();
      EXPECT_EQ(demo.exit_code(), 1);
      EXPECT_TRUE(demo.out().size() >= kSilentLine.size() &&
                  demo.out().substr(demo.out().size() - kSilentLine.size()) == kSilentLine)
          << demo.out();
      sim.kill_hard();
    }
    {
      SCOPED_TRACE("a listener that never answers");
      const hibtest::LoopbackPort listener(true);
      Program demo({kDemo}, listener.environment());
      ASSERT_TRUE(demo.wait_for_output("gpio:\t", 30)) << demo.out() << demo.err();
      demo.signal(stop_signal);
      ASSERT_TRUE(demo.wait_finished(30)) << "the demo did not stop: " << demo.out();
      EXPECT_EQ(demo.exit_code(), 1);
      EXPECT_EQ(demo.out(), hibrix::banner() + "\ngpio:\t" + kSilentLine);
    }
  }
}

// No device answers at the display's address: each of the demo's 15 writes
// (7 to initialise it, 1 for the backlight, 1 for the cursor, 6 characters)
// gives one line, and the dials work as ever. Stopped at the script's end,
// the demo clears the display and switches its backlight off: two more.
TEST(AbsentDisplay, EachWriteReportsOnceAndTheDemoGoesOn) {
  const TempFile board(
      "dial A 17 27 22\n"
      "dial B 16 20 21\n"
      "pull 17 27 22 16 20 21 up\n");
  const TempFile script(
      "wait-watch 17 27 22 16 20 21\n"
      "wait-command FG 20\n"
      "+100ms A turn 1\n"
      "wait-output \"Dial A: 4\"\n"
      "+100ms B turn -1\n"
      "wait-output \"Dial B: -4\"\n");
  const hibtest::ProcessResult result =
      hibtest::run_process({kSim, "--quiet", "--board", board.path(), "--script", script.path(), "--", kDemo}, {}, 60);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string expected = demo_greeting();
  for (int write = 0; write < 15; ++write) expected += "Error: I2C write failed\n";
  expected +=
      "Dial A: 1\nDial A: 2\nDial A: 3\nDial A: 4\n"
      "Dial B: -1\nDial B: -2\nDial B: -3\nDial B: -4\n"
      "Error: I2C write failed\nError: I2C write failed\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
}

// ---- on the test's own board: input lines that chatter or stick, and eight
// threads on one connection ---------------------------------------------------

constexpr unsigned kSwitch = 17, kPin0 = 27, kPin1 = 22;

class OnTheBoard : public hibtest::ConnectedTest {};
class InputFault : public OnTheBoard {};
class SharedConnection : public OnTheBoard {};

// Plays a contact that opens and closes by itself on the board's timer: low
// (closed) for `low_us`, then high (open) for `high_us`, over and over for
// `duration_us`, ending open. Returns when it is over.
void chatter(unsigned gpio, unsigned low_us, unsigned high_us, uint64_t duration_us) {
  pigd::sim::Board& board = hibtest::board();
  auto over = std::make_shared<std::atomic<bool>>(false);  // outlives a wait that runs out
  // The timer thread waits until every change is scheduled: one that this
  // thread, held up, scheduled only after the line's filter time had run out
  // would let the level through. The changes may then run late; the board
  // stamps and filters each at its own time all the same.
  auto scheduled = std::make_shared<std::atomic<bool>>(false);
  board.timer().schedule_in(0, [scheduled] {
    while (!*scheduled) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  const uint64_t start = board.system().now_us() + 2000;
  uint64_t at = start;
  while (at < start + duration_us) {
    board.timer().schedule_at(at, [&board, gpio] { board.drivers().drive(gpio, 0); });
    at += low_us;
    board.timer().schedule_at(at, [&board, gpio] { board.drivers().release(gpio); });
    at += high_us;
  }
  board.timer().schedule_at(at, [over] { *over = true; });
  *scheduled = true;
  ASSERT_TRUE(hibtest::wait_until([&] { return over->load(); }, 30 + double(duration_us) / 1e6));
}

TEST_F(InputFault, AChatteringLineFasterThanTheFilterCountsNothingAndCountingGoesOnAfter) {
  struct Case {
    const char* name;
    unsigned gpio, low_us, high_us;
  };
  const std::vector<Case> cases = {
      {"pin0 chatters, 200 us each way", kPin0, 200, 200},
      {"pin1 chatters, 450 us each way", kPin1, 450, 450},
      {"pin0 drops for 100 us every millisecond", kPin0, 100, 900},
      {"the switch chatters, 300 us each way", kSwitch, 300, 300},
  };
  constexpr uint64_t kDurationUs = 500000;  // a thousand times the filter
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hibtest::reset_board();
    pigd::sim::EncoderModel knob(hibtest::board(), kSwitch, kPin0, kPin1);
    hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
    Emissions<int> counts(dial.value_changed);
    Emissions<bool> states(dial.state_changed);
    inputtest::sync_reports();
    const uint32_t reported_before = hibtest::board().notify().reported_bank1();

    hibtest::CaptureStdout capture;
    chatter(c.gpio, c.low_us, c.high_us, kDurationUs);
    inputtest::sync_reports();
    EXPECT_EQ(capture.text(), "") << "no count is printed here, but a switch report would be";
    EXPECT_TRUE(counts.values().empty());
    EXPECT_TRUE(states.values().empty());
    EXPECT_EQ(hibtest::board().notify().reported_bank1(), reported_before) << "the filter let a level through";
    EXPECT_GE(hibtest::board().record().level_changes(c.gpio).size(), 2 * kDurationUs / (c.low_us + c.high_us))
        << "the line did not chatter";
    EXPECT_EQ(dial.phases, 3);

    knob.turn(1);
    ASSERT_TRUE(knob.wait_idle());
    ASSERT_TRUE(counts.wait_for(4));
    inputtest::sync_reports();
    EXPECT_EQ(counts.values(), (std::vector<int>{1, 2, 3, 4}));
  }
}

// A contact that has stuck closed holds its line low for ever: the dial takes
// the level as it finds it at start-up and then hears nothing.
TEST_F(InputFault, AStuckLineReportsNothing) {
  hibtest::board().drivers().drive(kPin0, 0);
  hibtest::board().drivers().drive(kSwitch, 0);
  hibRotaryDial dial{bcm_t(kSwitch), bcm_t(kPin0), bcm_t(kPin1)};
  Emissions<int> counts(dial.value_changed);
  Emissions<bool> states(dial.state_changed);
  hibtest::CaptureStdout capture;
  inputtest::sync_reports();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  inputtest::sync_reports();
  EXPECT_EQ(capture.text(), "");
  EXPECT_TRUE(counts.values().empty());
  EXPECT_TRUE(states.values().empty());
  EXPECT_EQ(dial.phases, 2);
  EXPECT_TRUE(hibtest::board().record().level_changes(kPin0).empty());
}

// Each thread owns one output line and one input line. It toggles its output
// `kToggles` times; between the toggles the board sets its input to the next
// bit of the thread's own pseudo-random pattern, and the thread reads it back.
// A request or an answer that went astray shows as a write on the wrong line,
// a lost or reordered write, or a read that does not match the pattern.
TEST_F(SharedConnection, EightThreadsOnOneConnectionLoseNothingAndCrossNothing) {
  constexpr unsigned kThreads = 8;
  constexpr int kToggles = 1000;
  const auto output_line = [](unsigned t) { return 4 + t; };  // 4-11
  const auto input_line = [](unsigned t) { return 12 + t; };  // 12-19
  const auto pattern = [](unsigned t) { return std::minstd_rand(1000 + t); };

  pigd::sim::Board& board = hibtest::board();
  std::vector<std::unique_ptr<hibPinOut>> outputs;
  std::vector<std::unique_ptr<hibPinIn>> inputs;
  for (unsigned t = 0; t < kThreads; ++t) {
    outputs.push_back(std::make_unique<hibPinOut>(bcm_t(output_line(t)), hibrix::PUD_OFF));
    ASSERT_EQ(outputs.back()->set_level(0), 0);
    inputs.push_back(std::make_unique<hibPinIn>(bcm_t(input_line(t)), hibrix::PUD_OFF));
  }
  board.record().clear_record();

  std::mutex start_mutex;
  std::condition_variable start_signal;
  bool go = false;
  std::vector<int> bad_writes(kThreads, 0), bad_reads(kThreads, 0);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(start_mutex);
        start_signal.wait(lock, [&] { return go; });
      }
      std::minstd_rand bits = pattern(t);
      for (int n = 0; n < kToggles; ++n) {
        if (outputs[t]->set_level(unsigned(~n & 1)) != 0) ++bad_writes[t];
        const unsigned bit = bits() & 1;
        board.drivers().drive(input_line(t), bit);
        if (inputs[t]->get_level() != int(bit)) ++bad_reads[t];
      }
    });
  }
  {
    std::lock_guard<std::mutex> lock(start_mutex);
    go = true;
  }
  start_signal.notify_all();
  for (std::thread& thread : threads) thread.join();

  using pigd::wire::kRead;
  using pigd::wire::kWrite;
  std::vector<std::vector<unsigned>> written(kThreads), answered(kThreads);
  std::vector<unsigned> stray;
  for (const pigd::CommandRecord& c : board.record().commands()) {
    const unsigned t = c.cmd == kWrite ? c.p1 - output_line(0) : c.p1 - input_line(0);
    if ((c.cmd != kWrite && c.cmd != kRead) || t >= kThreads) {
      stray.push_back(c.p1);
    } else if (c.cmd == kWrite) {
      written[t].push_back(c.p2);
    } else {
      answered[t].push_back(unsigned(c.result));
    }
  }
  EXPECT_TRUE(stray.empty()) << stray.size() << " requests were not for the threads' own lines";
  for (unsigned t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    std::vector<unsigned> toggles, levels, reads;
    std::minstd_rand bits = pattern(t);
    for (int n = 0; n < kToggles; ++n) {
      toggles.push_back(unsigned(~n & 1));
      reads.push_back(bits() & 1);
    }
    for (const pigd::sim::LevelChange& change : board.record().level_changes(output_line(t))) levels.push_back(change.level);
    EXPECT_EQ(bad_writes[t], 0);
    EXPECT_EQ(bad_reads[t], 0) << "reads that saw another level than their own line's";
    EXPECT_EQ(written[t], toggles) << "the writes the daemon got, in order";
    EXPECT_EQ(levels, toggles) << "the output line's levels, in order";
    EXPECT_EQ(answered[t], reads) << "the levels the daemon read for the thread";
  }
}

}  // namespace
