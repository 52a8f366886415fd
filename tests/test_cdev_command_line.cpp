// pigpiod-cdev's command line on a machine that may have no GPIO chip: bad
// options, folders and chips end it at once with one clear line and the
// documented status, before it listens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_process.h"

namespace {

// The macro must expand to a string literal, since the path is joined to it by the compiler.
const std::string kDaemon = HIBRIX_BINARY_DIR "/cdev/pigpiod-cdev";
// Ends the messages about a malformed option or value. Rows whose option is well formed but names
// an unusable directory, file or chip expect their message without it.
const std::string kTryHelp = "Try 'pigpiod-cdev --help'.\n";

// Each row runs the program once and compares its status and whole error output exactly, so any
// change of wording in a message has to be made here as well.
TEST(CdevCommandLine, BadInputEndsItWithOneLineAndItsStatus) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--pwmchip", "x"}, 2, "pigpiod-cdev: --pwmchip: 'x' is not a PWM chip number (pwmchipN: N, 0 or more)\n" + kTryHelp},
      {{"--pwmchip"}, 2, "pigpiod-cdev: option --pwmchip needs a value N\n" + kTryHelp},
      {{"--pwm-line", "18=0"}, 2,
       "pigpiod-cdev: --pwm-line: '18=0' is not LINE=CHIP:CHANNEL (a line 0-53 on pwmchipCHIP's channel, e.g. 18=0:2)\n" +
           kTryHelp},
      {{"--pwm-line", "54=0:1"}, 2,
       "pigpiod-cdev: --pwm-line: '54=0:1' is not LINE=CHIP:CHANNEL (a line 0-53 on pwmchipCHIP's channel, e.g. 18=0:2)\n" +
           kTryHelp},
      {{"--port", "70000"}, 2, "pigpiod-cdev: --port: bad port '70000' (want 0-65535; 0 picks a free port)\n" + kTryHelp},
      {{"--spin", "2001"}, 2, "pigpiod-cdev: --spin: '2001' is not a spin time (0-2000 microseconds)\n" + kTryHelp},
      {{"--max-lag", "0"}, 2, "pigpiod-cdev: --max-lag: '0' is not a lag (1-99999 milliseconds)\n" + kTryHelp},
      {{"--bogus"}, 2, "pigpiod-cdev: unknown option '--bogus'\n" + kTryHelp},
      {{"--files", "/nonexistent"}, 2, "pigpiod-cdev: /nonexistent is not a directory\n"},
      {{"--permits", "/dev/zero"}, 2, "pigpiod-cdev: --permits: /dev/zero: is a device, not a regular file\n"},
      {{"--permits", "/tmp"}, 2, "pigpiod-cdev: --permits: /tmp: is a directory, not a file\n"},
      {{"-x", "-1"}, 2, "pigpiod-cdev: --user-mask: '-1' is not a mask of gpio 0-53 such as 0x0FFFFFFC\n" + kTryHelp},
      {{"--user-mask", "0x40000000000000"}, 2,
       "pigpiod-cdev: --user-mask: '0x40000000000000' is not a mask of gpio 0-53 such as 0x0FFFFFFC\n" + kTryHelp},
      {{"--user-mask", "99999999999999999999"}, 2,
       "pigpiod-cdev: --user-mask: '99999999999999999999' is not a mask of gpio 0-53 such as 0x0FFFFFFC\n" + kTryHelp},
      {{"--chip", "/nonexistent/gpiochip9", "-p", "0"}, 2,
       "pigpiod-cdev: cannot open /nonexistent/gpiochip9: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kDaemon};
    // The program's path comes first, as argv[0], then the row's arguments in order.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hibtest::ProcessResult result = hibtest::run_process(argv);
    // The first argument labels a failure, so each row needs at least one; rows sharing an option
    // are told apart by the message compared.
    EXPECT_EQ(result.exit_code, c.status) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
    // Errors belong on standard error alone; standard output stays empty.
    EXPECT_EQ(result.out, "") << c.args[0];
  }
}

TEST(CdevCommandLine, HelpNamesEveryOptionOnStandardOutput) {
  const hibtest::ProcessResult result = hibtest::run_process({kDaemon, "--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // Plain substring searches: an entry with a placeholder, such as "--spin US", also pins how the
  // help names the value.
  for (const char* option : {"--addr", "--localhost", "--port", "--chip", "--pwmchip N", "--pwm-line LINE=CHIP:CHANNEL",
                             "--pipes", "--files", "--permits", "--user-mask", "--spin US", "--max-lag MS", "--realtime",
                             "--max-clients", "--version", "--help"})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  // The spaces around the numbers tie the match to the status table's layout, so a stray 0 or 2
  // elsewhere in the help does not satisfy it.
  for (const char* status : {"exit status:", "  0  ", "  2  it could not start"})
    EXPECT_NE(result.out.find(status), std::string::npos) << status;
}

}  // namespace
