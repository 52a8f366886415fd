// The waveform file pigpiod-sim writes with --vcd: its header, the initial
// levels, the changes of the traced lines at their board times, and the
// option's syntax.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pigsim/daemon.hpp"
#include "pigsim/vcd_writer.hpp"
#include "sim_fixture.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a caller sees it as
// text that lacks what it looks for.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process id keeps test programs running at the same time off each other's files; within one
// process, the same name gives the same path again.
std::string temp_path(const char* name) {
  return ::testing::TempDir() + name + std::to_string(::getpid()) + ".vcd";
}

TEST(Vcd, HeaderInitialLevelsAndTheTracedLinesChangesAtTheirTimes) {
  pigd::sim::Board& board = hibtest::board();
  hibtest::reset_board();
  board.lines().write(17, 1);  // high before the file opens
  const std::string path = temp_path("lines");
  {
    // Read before the file opens: the file's time 0 is taken inside the
    // constructor, which then still writes the header.
    const uint64_t before_open = board.system().now_us();
    // The order of the list decides the identifiers in the file: 17 comes first and gets !, 27
    // gets the double quote.
    pigd::sim::VcdWriter vcd(board, path, {17, 27});
    ASSERT_TRUE(vcd.ok()) << vcd.error();
    board.lines().write(27, 1);
    board.lines().write(22, 1);  // not traced
    // The pause puts the two traced changes at different microseconds, so each gets a time line of
    // its own and the gap between them is not 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    board.lines().write(17, 0);
    board.lines().write(17, 0);  // no change
    const auto changes17 = board.record().level_changes(17);
    const auto changes27 = board.record().level_changes(27);
    ASSERT_FALSE(changes17.empty());
    ASSERT_FALSE(changes27.empty());
    // Unsigned 32-bit subtraction gives the right distance even if the tick counter wraps between
    // the two changes.
    const uint32_t gap = changes17.back().tick - changes27.back().tick;
    vcd.close();

    const std::string text = read_file(path);
    const std::string header =
        "$version pigpiod-sim $end\n$timescale 1us $end\n$scope module board $end\n"
        "$var wire 1 ! gpio17 $end\n$var wire 1 \" gpio27 $end\n$upscope $end\n$enddefinitions $end\n"
        "#0\n$dumpvars\n1!\n0\"\n$end\n";
    ASSERT_NE(text.find(header), std::string::npos) << text;
    // Searching backwards from position 0 can match only at the very start. The date itself
    // varies, which is why the fixed header is searched for and not compared from the first byte.
    EXPECT_EQ(text.rfind("$date ", 0), 0u) << text;

    // Then: 27 rises, 17 falls `gap` microseconds later, and the final time.
    std::istringstream body(text.substr(text.find(header) + header.size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(body, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u) << text;
    ASSERT_EQ(lines[0][0], '#');
    EXPECT_EQ(lines[1], "1\"");
    ASSERT_EQ(lines[2][0], '#');
    EXPECT_EQ(lines[3], "0!");
    ASSERT_EQ(lines[4][0], '#');
    const uint64_t rise = std::stoull(lines[0].substr(1));
    const uint64_t fall = std::stoull(lines[2].substr(1));
    EXPECT_EQ(fall - rise, gap);
    // The bound is loose on purpose. If before_open were 1000, the file's time 0 1200 and the rise
    // at 1210, the file would say 10 while the right side is at least 210.
    EXPECT_LE(rise, board.system().now_us() - before_open);
    EXPECT_GE(std::stoull(lines[4].substr(1)), fall);
  }
  // The inner scope has ended by now, so the writer is destroyed before its file is removed.
  std::remove(path.c_str());
}

TEST(Vcd, AFileThatCannotBeWrittenOrBadLinesAreReported) {
  pigd::sim::Board& board = hibtest::board();
  pigd::sim::VcdWriter nowhere(board, "/nonexistent-dir/w.vcd", {17});
  EXPECT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error(), "cannot write '/nonexistent-dir/w.vcd': No such file or directory");
  pigd::sim::VcdWriter bad_line(board, temp_path("bad"), {60});
  EXPECT_EQ(bad_line.error(), "cannot trace gpio 60: lines are 0-53");

  // Opened, but nothing it writes is taken: the loss is reported, not ignored.
  pigd::sim::VcdWriter full(board, "/dev/full", {17});
  // ok() holds here because opening the device succeeds; the failure shows in write_error() once
  // the file is closed.
  ASSERT_TRUE(full.ok()) << full.error();
  board.lines().write(17, 1);
  full.close();
  EXPECT_EQ(full.write_error(), "cannot write '/dev/full': No space left on device");
}

TEST(VcdOption, FileWithLinesOrWithTraceAndClearErrors) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string path;
    std::vector<unsigned> lines;
    std::string error;
  };
  // The last colon separates the file from its lines, so a drive letter's colon stays in the path.
  // A repeated line is kept once, in first-seen order: 4,5,4 becomes 4,5.
  const Case cases[] = {
      {{"--vcd", "w.vcd:17,27,22"}, true, "w.vcd", {17, 27, 22}, ""},
      {{"--vcd=w.vcd", "--trace", "4,5,4"}, true, "w.vcd", {4, 5}, ""},
      {{"--vcd", "C:/waves/w.vcd:5"}, true, "C:/waves/w.vcd", {5}, ""},
      {{"--vcd", "w.vcd:17,x"}, true, "w.vcd:17,x", {}, ""},  // not a list of lines: part of the name
      {{"--vcd", "w.vcd:17,99"}, false, "", {}, "--vcd: a traced line must be a whole number from 0 to 53, not '99'"},
      {{"--vcd", "w.vcd:"}, false, "", {}, "--vcd: no lines to trace (give them as 17,27,22)"},
      {{"--trace", "17,,27"}, false, "", {}, "--trace: a traced line must be a whole number from 0 to 53, not ''"},
  };
  for (const Case& c : cases) {
    pigd::sim::DaemonOptions options;
    std::string error;
    EXPECT_EQ(pigd::sim::parse_daemon_options(c.args, options, error), c.ok) << c.args[1];
    EXPECT_EQ(error, c.error) << c.args[1];
    // After a refusal only the message is checked, so the path and lines of the failing cases are
    // left empty.
    if (c.ok) {
      EXPECT_EQ(options.vcd_path, c.path);
      EXPECT_EQ(options.vcd_lines, c.lines);
    }
  }
}

// The parser accepts a name without lines, as the w.vcd:17,x case above shows, so the pairing of
// the two options is checked through daemon_main, which must return 2 instead of serving.
TEST(VcdOption, AFileWithoutLinesOrLinesWithoutAFileIsABadCommandLine) {
  for (std::vector<const char*> args : {std::vector<const char*>{"pigpiod-sim", "--vcd", "w.vcd"},
                                        std::vector<const char*>{"pigpiod-sim", "--trace", "17"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pigd::sim::daemon_main(int(args.size()), const_cast<char**>(args.data())), 2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Making one side a std::string compares the text; two const char pointers would compare
    // addresses.
    EXPECT_NE(err.find(args[1] == std::string("--vcd") ? "--vcd needs the lines to trace" : "--trace needs --vcd FILE"),
              std::string::npos)
        << err;
  }
}

}  // namespace
