// pigpiod-sim's options for the daemon's pipes and files, as a program run
// under it sees them through pigs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "demo_programs.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

using hibtest::kSim;

// Runs the simulator with a command after --, lets that command talk to it through pigs, and
// checks the output and exit status; bad options are instead expected to stop it with nothing on
// standard output. Each run is a process of its own, and the directories are temporary.
TEST(DaemonOptions, PipesAndFilesReachTheProgramsClients) {
  const hibtest::TempDir pipes, sandbox;
  sandbox.put("opt/pigpio/access", "/data/*.txt R\n");
  sandbox.put("data/a.txt", "hello");
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--pipes", pipes.path(), "--files", sandbox.path(), "--", "sh", "-c",
       "pigs no; test -p \"$0/pigpio0\" && echo fifo; pigs fo /data/a.txt 1; pigs fr 0 5; pigs shell scr1",
       pipes.path()},
      {}, 20);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Line by line: the handle from no, the fifo found, the file handle, the count 5 with the codes
  // of hello, and 32512 = 127 * 256, a wait status holding exit code 127.
  EXPECT_EQ(result.out, "0\nfifo\n0\n5 104 101 108 108 111\n32512\n") << result.err;
}

TEST(DaemonOptions, ListeningAheadOrNotEveryCommandIsAnsweredInOrder) {
  // One connection's commands back to back, then one after a pause longer
  // than the window, then the end of the connection.
  for (const char* window : {"0", "200us", "10ms"}) {
    const hibtest::ProcessResult result = hibtest::run_process(
        {kSim, "--listen-ahead", window, "--", "sh", "-c", "pigs w 4 1 r 4 w 4 0 r 4 mils 30 r 4 m 4 r pud 4 u r 4"}, {}, 20);
    ASSERT_FALSE(result.timed_out) << window;
    EXPECT_EQ(result.exit_code, 0) << window << ": " << result.err;
    // Only r prints, so the four lines are the reads after write 1, write 0, the 30 ms pause and
    // the pull-up.
    EXPECT_EQ(result.out, "1\n0\n0\n1\n") << window;
  }
}

TEST(DaemonOptions, ADirectoryThatIsNotThereOrAPermitsFileAloneExitWith2) {
  const hibtest::TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--pipes", dir.path() + "/none"}, "pigpiod-sim: --pipes: " + dir.path() + "/none is not a directory\n"},
      {{"--files", dir.put("file", "")}, "pigpiod-sim: --files: " + dir.path() + "/file is not a directory\n"},
      {{"--permits", dir.path() + "/access"}, "pigpiod-sim: --permits needs --files DIR\nTry 'pigpiod-sim --help'.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kSim};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hibtest::ProcessResult result = hibtest::run_process(argv, {}, 20);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 2) << c.says;
    // Compared whole, so the hint to try --help is expected only where the last case has it.
    EXPECT_EQ(result.err, c.says);
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

}  // namespace
