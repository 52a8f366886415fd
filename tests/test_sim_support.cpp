// The test helpers every suite relies on: output capture and subprocesses,
// which end with the test that started them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "demo_programs.h"
#include "pigsim/child_process.hpp"
#include "running_program.h"
#include "sim_fixture.h"

namespace {

TEST(SimSupport, CaptureTakesStreamsPrintfAndOtherThreads) {
  // The thread flushes its own printf, but the last piece stays in a buffer, so text() has to
  // collect unflushed output itself, and a second call must return the same text.
  hibtest::CaptureStdout capture;
  std::cout << "stream ";
  std::printf("printf ");
  std::thread([] {
    std::printf("thread\n");
    std::fflush(stdout);
  }).join();
  std::cout << "unflushed";
  EXPECT_EQ(capture.text(), "stream printf thread\nunflushed");
  EXPECT_EQ(capture.text(), "stream printf thread\nunflushed") << "text() may be asked again";
}

TEST(SimSupport, RunProcessCapturesFeedsAndTimesOut) {
  // cat returns only at end of input, so the run ends before its 10 s limit only if the child's
  // stdin is closed once the input has been fed.
  const hibtest::ProcessResult echo = hibtest::run_process(
      {"sh", "-c", "cat; echo \"$GREETING\"; echo oops >&2; exit 3"}, {{"GREETING", "hello"}}, 10, "input\n");
  EXPECT_FALSE(echo.timed_out);
  EXPECT_EQ(echo.exit_code, 3);
  EXPECT_EQ(echo.out, "input\nhello\n");
  EXPECT_EQ(echo.err, "oops\n");

  // The shell closes both outputs at once and sleeps on, so end of file on them must not be taken
  // for the end of the process.
  const hibtest::ProcessResult stuck = hibtest::run_process({"sh", "-c", "exec >&- 2>&-; sleep 30"}, {}, 0.5);
  EXPECT_TRUE(stuck.timed_out) << "killed although its output was closed";
  // A child ended by a signal reports 128 plus its number, as shells do; SIGKILL is 9, giving 137.
  EXPECT_EQ(stuck.exit_code, 128 + 9);

  const hibtest::ProcessResult missing = hibtest::run_process({"/nonexistent/program"}, {}, 5);
  EXPECT_EQ(missing.exit_code, -1);
  EXPECT_NE(missing.err.find("cannot run /nonexistent/program"), std::string::npos) << missing.err;
}

// Ended, or a zombie waiting for whoever inherited it.
bool gone(pid_t pid) {
  // Signal 0 delivers nothing and only checks that the pid exists; a failure other than ESRCH,
  // such as EPERM, means it still does.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or a ')', so the last one counts: in "12 (a) b)
  // Z 1" the state is two characters after it. An empty text means the process went after the kill
  // check.
  const size_t name_end = text.rfind(')');
  return name_end == std::string::npos || text.compare(name_end + 2, 1, "Z") == 0;
}

pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return pid_t(pid);
}

// Where the crashing child of the test below leaves the simulator's number:
// named after the test's process, the child's parent.
std::string pid_file_of(pid_t test_process) {
  return "/tmp/hibrix-crash-test-" + std::to_string(test_process) + ".pid";
}

TEST(SimSupport, ATestThatCrashesLeavesNoSimulatorBehind) {
  // In this style the child runs the test again from its start, so its own pid_file carries the
  // wrong pid; the dying block therefore uses getppid().
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string pid_file = pid_file_of(::getpid());
  EXPECT_DEATH(
      {
        hibtest::RunningProgram sim({hibtest::kSim, "--port", "0"}, pigd::sim::environment_with_daemon("127.0.0.1", 8888));
        sim.wait_for_output("listening on", 30);
        std::ofstream(pid_file_of(::getppid())) << sim.pid() << std::endl;
        std::abort();
      },
      "");
  const pid_t sim = read_pid(pid_file);
  std::remove(pid_file.c_str());
  // A missing file reads as 0, and kill(0, 0) would address the test's own process group, which
  // never looks gone.
  ASSERT_GT(sim, 0);
  EXPECT_TRUE(hibtest::wait_until([&] { return gone(sim); }, 30)) << "pigpiod-sim " << sim << " outlived its test";
}

TEST(SimSupport, ATimedOutRunTakesWhatItStartedWithIt) {
  // The shell prints the background sleep's pid, then waits on it until the 1 s limit.
  const hibtest::ProcessResult run =
      hibtest::run_process({"sh", "-c", "sleep 300 & echo $!; wait"}, {}, 1);
  EXPECT_TRUE(run.timed_out);
  const pid_t sleeper = pid_t(std::atol(run.out.c_str()));
  ASSERT_GT(sleeper, 0) << run.out;
  EXPECT_TRUE(hibtest::wait_until([&] { return gone(sleeper); }, 30)) << "its child " << sleeper << " lives on";
}

}  // namespace
