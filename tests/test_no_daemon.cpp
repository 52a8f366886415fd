// Behaviour that needs a fresh process: the first use of the process-wide
// hardware object with no daemon listening, and many threads making that
// first use at once. Each case runs the probe program as a subprocess.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>

#include "libhibrix.h"
#include "sim_fixture.h"

namespace {

// A loopback port that nothing listens on: bound once to learn a free number, then closed.
std::string closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to pick a free port. The getsockname call below then reads the choice
  // back into the same address.
  address.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The socket address holds the port in network byte order, while PIGPIO_PORT takes it as decimal
  // text in host order.
  return std::to_string(ntohs(address.sin_port));
}

hibtest::ProcessResult run_probe_without_daemon(const std::string& scenario) {
  // Both variables are set explicitly because the in-process simulator, once started by another
  // test, points the same two at itself. An inherited pair could give the probe a working daemon.
  return hibtest::run_process({HIBRIX_PROBE, scenario}, {{"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", closed_port()}},
                              30.0, "");
}

// The line ends in a newline, so whatever the probe prints next starts a new line. That is why
// each expected text has the code directly after it.
const std::string kNotConnected = "Error: not connected to Pi\n";

TEST(NoDaemon, GreetShowsTheFailureAfterTheFirstLabelThenEachErrorAndItsCode) {
  auto run = run_probe_without_daemon("greet");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  // The probe writes its first label before it touches the hardware object, so the failure line of
  // that first use lands behind "gpio:" and not at the top. The "deamon:" value comes without an
  // error line.
  const std::string expected = hibrix::banner() + "\n" +
                               "gpio:\t-- hibLinux(): FAIL\n" + kNotConnected + "-2011\n" +
                               "hw rev:\t" + kNotConnected + "-2011\n" +
                               "deamon:\t17\n" +
                               "\n\n";
  EXPECT_EQ(run.out, expected);
}

TEST(NoDaemon, TheFailureIsWrittenOnceThenReportedCallsFailAndGetLevelStaysSilent) {
  auto run = run_probe_without_daemon("no-daemon");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  // The failure line comes once, before the first call's own error. get_level has no error line
  // ahead of its result, and i2c_open's negative code is also what the handle holds afterwards.
  const std::string expected = "-- hibLinux(): FAIL\n" +
                               kNotConnected + "set_io_mode=-2011\n" +
                               "get_level=-2011\n" +
                               kNotConnected + "set_level=-2011\n" +
                               kNotConnected + "i2c_open=-2011\n" +
                               "handle=-2011\n" +
                               kNotConnected + "i2c_write_device=-2011\n";
  EXPECT_EQ(run.out, expected);
}

TEST(NoDaemon, EveryOperationReturnsTheNotConnectedCodeWithoutCallingTheClientLibrary) {
  auto run = run_probe_without_daemon("every-call");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << "a crash is 128 + its signal";
  struct Call {
    const char* name;
    // True if the call prints the error line before its result; get_level and get_current_tick
    // return the code without it.
    bool reported;
  };
  const Call calls[] = {
      {"set_io_mode", true},      {"get_io_mode", true},      {"set_pud_mode", true},
      {"set_glitch_filter", true}, {"set_noise_filter", true}, {"get_level", false},
      {"set_level", true},        {"trigger_level", true},    {"wait_for_edge", true},
      {"set_callback", true},     {"cancel_callback", true},  {"i2c_open", true},
      {"i2c_write_device", true}, {"i2c_close", true},        {"hardware_PWM", true},
      {"hardware_clock", true},   {"get_current_tick", false}, {"get_hardware_revision", true},
      {"get_pigpio_version", true},
  };
  std::string expected = "-- hibLinux(): FAIL\n";
  // The expected text is built in table order, so the table must follow the order in which the
  // probe makes its calls. For the tick, 4294967296 - 2011 gives 4294965285.
  for (const Call& call : calls) {
    // The tick is unsigned: the code comes back as its 32-bit pattern.
    const long long code = std::string(call.name) == "get_current_tick" ? 4294965285LL : -2011;
    expected += (call.reported ? kNotConnected : "") + call.name + "=" + std::to_string(code) + "\n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST(NoDaemon, EveryDeviceIsBuiltUsedAndDestroyedWithOnlyErrorLines) {
  auto run = run_probe_without_daemon("devices");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << "a crash is 128 + its signal";
  std::istringstream lines(run.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "-- hibLinux(): FAIL");
  int errors = 0;
  // The loop ends at the marker or at the end of the output, and the check after it tells the two
  // apart: the line equals the marker only if the probe got as far as destroying its devices.
  while (std::getline(lines, line) && line != "devices gone") {
    EXPECT_EQ(line, "Error: not connected to Pi");
    ++errors;
  }
  EXPECT_EQ(line, "devices gone") << run.out;
  EXPECT_GT(errors, 0);
  // The marker must be the last line, so the end of the process prints nothing more.
  EXPECT_FALSE(std::getline(lines, line)) << "after the end: " << line;
}

// Without a daemon every read of the range finder fails: no distance comes of it.
TEST(NoDaemon, ARangeFinderGivesNoDistanceAndPublishesNothing) {
  auto run = run_probe_without_daemon("sonar");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << "a crash is 128 + its signal";
  // The newlines on both sides make the search match a whole line, so a longer number or word
  // cannot pass for it.
  EXPECT_TRUE(run.out.find("\ndistance nan\n") != std::string::npos) << run.out;
  EXPECT_TRUE(run.out.find("\npublished 0\n") != std::string::npos) << run.out;
}

TEST(NoDaemon, TheFailureLineStaysWholeBesideAnotherThreadsLines) {
  auto run = run_probe_without_daemon("fail-lines");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  std::istringstream lines(run.out);
  std::string line;
  int failures = 0, broken = 0;
  // Two threads write at the same time. If one broke into the other's line, the pieces would form
  // a line equal to neither text, and it would count as broken.
  while (std::getline(lines, line)) {
    if (line == "-- hibLinux(): FAIL") {
      ++failures;
    } else if (line != "other line") {
      ++broken;
    }
  }
  EXPECT_EQ(failures, 1 + 2000) << "the first use's, then each init's";
  EXPECT_EQ(broken, 0);
}

// The library keeps a request to a daemon that went from killing the program,
// and keeps that from the programs it starts: they get SIGPIPE's default.
TEST(NoDaemon, SigpipeSparesTheProgramAndNotTheProgramsItStarts) {
  auto run = run_probe_without_daemon("sigpipe");
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::istringstream lines(run.out);
  std::string line;
  // All bits set stands for "no SigIgn line seen", so a probe that printed none fails the
  // assertion below and does not pass as a mask without SIGPIPE.
  unsigned long long ignored = ~0ull;
  bool survived = false;
  while (std::getline(lines, line)) {
    // SigIgn is the hexadecimal mask of ignored signals in Linux's process status. The prefix has
    // 7 characters, and stoull skips the white space after it. Signal n is bit n - 1, so SIGPIPE,
    // 13 on Linux, is 0x1000.
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    survived = survived || line == "write EPIPE";
  }
  ASSERT_NE(ignored, ~0ull) << run.out;
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "the started program finds SIGPIPE ignored";
  EXPECT_TRUE(survived) << run.out;
}

TEST(FirstUse, ManyThreadsAtOnceMakeExactlyOneConnection) {
  hibtest::board();  // the in-process simulator, and PIGPIO_ADDR/PIGPIO_PORT pointing at it
  hibtest::reset_board();
  // No variables are overridden here, because the probe has to find the simulator through the ones
  // that board() set.
  auto run = hibtest::run_process({HIBRIX_PROBE, "instances"}, {}, 30.0, "");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "instances=1\n");

  // The probe's own count speaks for the objects it saw. The board's record also shows a second
  // connection that was opened and then dropped.
  int notification_opens = 0, level_reads = 0;
  for (const auto& record : hibtest::board().record().commands()) {
    if (record.cmd == 99) ++notification_opens;  // NOIB: one per pigpio_start
    if (record.cmd == 10) ++level_reads;         // BR1: one per pigpio_start
  }
  EXPECT_EQ(notification_opens, 1);
  EXPECT_EQ(level_reads, 1);
}

}  // namespace
