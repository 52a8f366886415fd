// How pigpiod-sim ends: one rule for a stop signal, whether it only serves or
// also holds a board or a script played out; a prompt stop with clients connected; the listening
// line that --quiet keeps; a program under it that cannot outlive it, even
// when it is killed outright; and the exit of a program that ends too soon.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output_text.h"
#include "pigsim/child_process.hpp"
#include "pigd/wire_commands.hpp"
#include "raw_client.h"
#include "run_process.h"
#include "running_program.h"
#include "sim_fixture.h"
#include "temp_dir.h"
#include "temp_file.h"

extern char** environ;

namespace {

using hibtest::contains;

const std::string kSim = HIBRIX_BINARY_DIR "/sim/pigpiod-sim";

std::vector<std::string> our_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.push_back(*entry);
  return environment;
}

// The port of the first "pigpiod-sim: listening on ADDR:PORT" line, or 0.
uint16_t listening_port(const std::string& out) {
  const std::string marker = "pigpiod-sim: listening on 127.0.0.1:";
  const size_t at = out.find(marker);
  if (at == std::string::npos) return 0;
  return uint16_t(std::atoi(out.c_str() + at + marker.size()));
}

// True once the process is gone or only a zombie waiting for its new parent.
bool process_is_dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

TEST(SimExit, AStopSignalFollowsOneRuleAndIsPromptWithClientsConnected) {
  hibtest::TempFile board("button B 5\nled L 6\n");
  hibtest::TempFile script("wait-output never 60s\n");
  struct Case {
    std::vector<std::string> args;
    int signal_number;
    int exit_code;
  };
  // Serving until stopped, with or without a board, ends well by a signal;
  // a script still playing was interrupted.
  const std::vector<Case> cases = {
      {{"--port", "0", "--quiet"}, SIGTERM, 0},
      {{"--port", "0", "--quiet", "--board", board.path()}, SIGTERM, 0},
      {{"--port", "0", "--board", board.path()}, SIGINT, 0},
      {{"--port", "0", "--quiet", "--script", script.path(), "--board", board.path()}, SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kSim};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    hibtest::RunningProgram sim(argv, our_environment());
    ASSERT_TRUE(sim.started()) << sim.start_error();
    ASSERT_TRUE(sim.wait_for_output("listening on")) << c.args.back() << ": " << sim.err();
    const uint16_t port = listening_port(sim.out());
    ASSERT_NE(port, 0) << sim.out();

    // A notification reader that never reads, with reports piling up; a
    // command half sent; an idle connection.
    hibtest::RawClient stalled(port), half(port), idle(port);
    const hibtest::RawResponse opened = stalled.command(pigd::wire::kNoib);
    ASSERT_GE(opened.result, 0);
    hibtest::RawClient commands(port);
    ASSERT_EQ(commands.command(pigd::wire::kNb, uint32_t(opened.result), 1u << 7).result, 0);
    for (int i = 0; i < 4000; ++i) commands.command(pigd::wire::kWrite, 7, uint32_t(i & 1));
    ASSERT_TRUE(half.send_header(pigd::wire::kI2cwd, 0, 0, 60000));

    sim.signal(c.signal_number);
    // A writer stuck on the stalled reader would hold the stop for its send
    // timeout (10 s).
    ASSERT_TRUE(sim.wait_finished(5)) << "still running after the signal: " << c.args.back();
    EXPECT_EQ(pigd::sim::exit_code_of(sim.status()), c.exit_code) << c.args.back() << ": " << sim.err();
    EXPECT_EQ(sim.out(), "pigpiod-sim: listening on 127.0.0.1:" + std::to_string(port) + "\n")
        << "the listening line alone, on standard output";
  }
}

// Without a program a script drives the devices for the clients that come;
// after its last line the simulator still answers them, until a stop signal,
// which then ends a run that is over well. A script's quit ends it there.
TEST(SimExit, AScriptWithoutAProgramServesOnAfterItsLastLine) {
  hibtest::TempFile board("button btn 5\n");
  hibtest::TempFile script("at 200ms btn click 50\nprint played\n");
  hibtest::RunningProgram sim(
      {kSim, "--port", "0", "--quiet", "--no-interactive", "--board", board.path(), "--script", script.path()},
      our_environment());
  ASSERT_TRUE(sim.started()) << sim.start_error();
  ASSERT_TRUE(sim.wait_for_output("played\n", 30)) << sim.out() << sim.err();
  const uint16_t port = listening_port(sim.out());
  ASSERT_NE(port, 0) << sim.out();
  const std::vector<std::pair<std::string, std::string>> env = {{"PIGPIO_ADDR", "127.0.0.1"},
                                                                {"PIGPIO_PORT", std::to_string(port)}};
  for (int i = 0; i < 2; ++i) {
    const hibtest::ProcessResult read = hibtest::run_process({"pigs", "hwver"}, env, 30);
    EXPECT_EQ(read.out, "10494082\n") << read.err;
    EXPECT_EQ(read.exit_code, 0) << read.err;
  }
  EXPECT_TRUE(sim.running());
  sim.signal(SIGTERM);
  ASSERT_TRUE(sim.wait_finished(10));
  EXPECT_EQ(pigd::sim::exit_code_of(sim.status()), 0) << sim.err();

  hibtest::TempFile quits("print played\nquit\n");
  const hibtest::ProcessResult quit =
      hibtest::run_process({kSim, "--port", "0", "--quiet", "--no-interactive", "--script", quits.path()}, {}, 60);
  EXPECT_FALSE(quit.timed_out);
  EXPECT_EQ(quit.exit_code, 0) << quit.err;
  EXPECT_TRUE(contains(quit.out, "played\n")) << quit.out;
}

TEST(SimExit, AProgramAndWhatItStartedDieWithTheRunnerEvenWhenTheRunnerIsKilled) {
  // The shell prints its own number and that of the sleep it started.
  hibtest::RunningProgram sim(
      {kSim, "--quiet", "--no-interactive", "--", "sh", "-c", "sleep 60 & echo $$ $!; wait"}, our_environment());
  ASSERT_TRUE(sim.started()) << sim.start_error();
  ASSERT_TRUE(sim.wait_for_output("\n")) << sim.err();
  std::istringstream numbers(sim.out());
  pid_t program = 0, started = 0;
  numbers >> program >> started;
  ASSERT_GT(program, 0) << sim.out();
  ASSERT_GT(started, 0) << sim.out();
  ASSERT_FALSE(process_is_dead(program));
  ASSERT_FALSE(process_is_dead(started));
  sim.signal(SIGKILL);
  ASSERT_TRUE(sim.wait_ended(10));
  EXPECT_TRUE(hibtest::wait_until([&] { return process_is_dead(program); }, 10))
      << "the program outlived the runner that was killed";
  EXPECT_TRUE(hibtest::wait_until([&] { return process_is_dead(started); }, 10))
      << "what the program started outlived the runner that was killed";
  for (pid_t pid : {program, started})
    if (!process_is_dead(pid)) ::kill(pid, SIGKILL);
}

TEST(SimExit, ARunEndsWithAStatusAndALineThatSayHow) {
  hibtest::TempFile late("+30s print too late\n");
  // An EEPROM whose folder the program removes before the script writes it.
  hibtest::TempDir dir;
  const std::string gone = dir.make_dir("gone");
  hibtest::TempFile rom_board("eeprom rom 1 0x50 file=" + gone + "/chip.bin\n");
  hibtest::TempFile write_rom("wait-output removed\nrom set 0 1\nquit\n");
  hibtest::TempFile unsaveable_board("eeprom rom 1 0x50 file=/proc/hibrix-chip.bin\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      // An early end, even a clean one, leaves the script unplayed.
      {{"--script", late.path(), "--", "sh", "-c", "exit 0"}, 1, "the program ended before the script did"},
      {{"--", "sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV,
       "pigpiod-sim: the program was killed by signal 11 (Segmentation fault)\n"},
      {{"--", "sh", "-c", "exit 3"}, 3, "pigpiod-sim: the program ended with exit status 3\n"},
      {{"--board", unsaveable_board.path()}, 2, "the EEPROM's file /proc/hibrix-chip.bin: cannot be saved"},
      {{"--board", rom_board.path(), "--script", write_rom.path(), "--", "sh", "-c",
        "rmdir " + gone + " && echo removed && sleep 30"},
       1, "pigpiod-sim: rom: cannot save to '" + gone + "/chip.bin'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kSim, "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hibtest::ProcessResult result = hibtest::run_process(argv, {}, 60);
    EXPECT_FALSE(result.timed_out) << c.err;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.err << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
  }
}

TEST(SimExit, VersionAndAProgramNamedWithoutTheSeparator) {
  const hibtest::ProcessResult version = hibtest::run_process({kSim, "--version"}, {}, 10);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("pigpiod-sim ", 0), 0u) << version.out;
  EXPECT_TRUE(contains(version.out, "daemon version 79")) << version.out;

  const hibtest::ProcessResult named = hibtest::run_process({kSim, "--quiet", "./my-program", "-v"}, {}, 10);
  EXPECT_EQ(named.exit_code, 2);
  EXPECT_TRUE(contains(named.err, "-- ./my-program")) << named.err;
  EXPECT_TRUE(named.out.empty());
}

// The project's entry point: asking it for help is no error.
TEST(SimExit, RunHelpExitsZeroAndAnUnknownCommandTwo) {
  const std::string run = HIBRIX_SOURCE_DIR "/run";
  const hibtest::ProcessResult help = hibtest::run_process({run, "help"}, {}, 30);
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_TRUE(contains(help.err + help.out, "usage: ./run ")) << help.err;
  const hibtest::ProcessResult unknown = hibtest::run_process({run, "no-such-command"}, {}, 30);
  EXPECT_EQ(unknown.exit_code, 2) << unknown.err;
}

}  // namespace
