// pigpiod-sim as a runner: board descriptions and scripts with their
// line-numbered errors, the timing and waits of a script played against a
// virtual clock, and the executable running a program: its environment, its
// relayed output, its stop at the end of the script, the exit statuses, keys
// from a pipe and from a terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo_programs.h"
#include "output_text.h"
#include "pigsim/board.hpp"
#include "pigsim/board_file.hpp"
#include "pigsim/part_registry.hpp"
#include "pigsim/script.hpp"
#include "run_process.h"
#include "running_program.h"
#include "temp_dir.h"

using hibtest::contains;
using hibtest::kDemo;
using hibtest::kDemoBoard;
using hibtest::kSim;

namespace {

using hibtest::TempDir;

// ---- board descriptions ------------------------------------------------------

TEST(BoardFile, PlacesDevicesAndAppliesSettings) {
  // All parts and settings in this text must load together: the checks below read the devices back
  // from the set and the pulls, tick, revision and buses back from the board itself.
  pigd::sim::Board board;
  pigd::sim::DeviceSet devices;
  std::string error;
  // The text also exercises the line format: a comment line, a blank line, a trailing comment, an
  // indented line and a tab as the separator. None of them may change how the words are split.
  const std::string text =
      "# two dials\n"
      "\n"
      "dial A 17 27 22   # first\n"
      "  dial\tB 16 20 21\n"
      "pull 22 27 up\n"
      "pull 5 off\n"
      "tick 0xFFFF0000\n"
      "revision 0xA22082\n"
      "i2c-buses 1 3\n"
      "i2c-lines 23 24 3\n";
  ASSERT_TRUE(pigd::sim::load_board(board, text, "t.board", devices, error)) << error;
  ASSERT_EQ(devices.entries().size(), 2u);
  EXPECT_EQ(devices.entries()[0].name, "A");
  EXPECT_EQ(devices.entries()[0].line, 3u);
  EXPECT_EQ(devices.entries()[1].name, "B");
  EXPECT_EQ(devices.entries()[1].kind, "dial");
  EXPECT_EQ(devices.find("C"), nullptr);
  EXPECT_EQ(board.lines().pull(22), pigd::kPullUp);
  EXPECT_EQ(board.lines().pull(27), pigd::kPullUp);
  EXPECT_EQ(board.lines().pull(5), pigd::kPullOff);
  // The tick wraps to 0 after 0x10000 = 65536 µs, about 65 ms after this start, so it may be a
  // small number by now. Subtracting in 32 bits gives the elapsed time across the wrap; a plain
  // comparison of the two ticks would not.
  EXPECT_LT(uint32_t(board.system().tick() - 0xFFFF0000u), 10000000u);  // within 10 s of the start it was given
  EXPECT_EQ(board.system().hardware_revision(), 0xA22082u);
  // Bus 3 opens because i2c-buses names it, and bus 2, which the text leaves out, is refused with
  // a negative result. Both calls use the same address, so the bus alone makes the difference.
  EXPECT_GE(board.i2c().i2c_open(3, 0x20, 0), 0);
  EXPECT_LT(board.i2c().i2c_open(2, 0x20, 0), 0);
  // The order of the pair matters: the text gives SDA 23 and SCL 24 to bus 3, and the same two
  // lines swapped count as a different pair that was not set.
  EXPECT_EQ(board.i2c().i2c_bus_on_lines(23, 24), 3u);
  EXPECT_EQ(board.i2c().i2c_bus_on_lines(24, 23), 1u) << "a pair not set reaches bus 1";
}

// Loads each faulty text on its own and checks two things about the error: that it starts with the
// file name and the number of the offending line, and that it holds the words that explain the
// fault.
TEST(BoardFile, BadLinesAreRejectedWithTheirNumbers) {
  struct Case {
    std::string text;
    unsigned line;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"dial A 17 27 22\n\ndail B 16 20 21\n", 3, "unknown device kind or setting 'dail'"},
      {"dial\n", 1, "needs a name"},
      {"dial 9A 17 27 22\n", 1, "not a device name"},
      {"dial end 17 27 22\n", 1, "script word"},
      {"dial A 17 27 22\n# x\ndial A 16 20 21\n", 3, "taken already (line 1)"},
      {"dial A 17 27\n", 1, "dial A: "},
      {"button B 60\n", 1, "button B: "},
      {"tick\n", 1, "tick takes one number"},
      {"tick 0x100000000\n", 1, "tick takes one number"},
      {"pull 22 sideways\n", 1, "pull takes"},
      {"pull 54 up\n", 1, "'54' is not a line"},
      {"i2c-timing maybe\n", 1, "on or off"},
      {"i2c-buses 1 x\n", 1, "not a bus number"},
      {"i2c-buses 1 0x1\n", 1, "bus 1 is named twice"},
      {"i2c-lines 5 5 1\n", 1, "i2c-lines takes SDA SCL BUS"},
      {"i2c-lines 5 32 1\n", 1, "i2c-lines takes SDA SCL BUS"},
      {"i2c-lines 5 6\n", 1, "i2c-lines takes SDA SCL BUS"},
      {"dial A 17 27 22\nbutton \"B 5\n", 2, "unterminated quote"},
      {"button B 5\n\nled L 5\n", 3, "line 5 has button B on it already (line 1); one part a line"},
      {"dial A 17 27 22\nsonar S 4 22\n", 2, "line 22 has dial A on it already (line 1)"},
      {"lcd D 1 0x27\nlcd E 1 39\n", 2, "I2C bus 1 has lcd D at address 0x27 already (line 1)"},
      {"lcd D 3 0x27\n", 1, "lcd D: I2C bus 3 is not on the board (its buses: 1; declare it with i2c-buses)"},
      {"button B 8\nmcp3008 A 0\n", 2, "line 8 has button B on it already (line 1); one part a line"},
      {"led L 27\nwire W 17 27\n", 2, "line 27 has led L on it already (line 1); one part a line"},
      {"uart U /dev/serial0\nservo S 15\n", 2, "line 15 has uart U on it already (line 1)"},
      {"adxl345 A 3 0x53\n", 1, "adxl345 A: I2C bus 3 is not on the board"},
      {"i2c-buses 0 1\nled L 4\nlcd D 3 0x27\n", 3, "I2C bus 3 is not on the board (its buses: 0 1;"},
      {"tick 5\ndial A 17 27 22\ntick 0x10\n", 3, "tick is set already (line 1)"},
      {"i2c-buses 1\ni2c-buses 3\n", 2, "i2c-buses is set already (line 1)"},
      {"sonar S 5 6 distance=500\n", 1, "sonar S: distance must be a number of centimetres from 0 to 400"},
  };
  for (const Case& c : cases) {
    // A fresh board and device set for every case: parts left over from an earlier text would take
    // names and lines and cause errors of their own.
    pigd::sim::Board board;
    pigd::sim::DeviceSet devices;
    std::string error;
    EXPECT_FALSE(pigd::sim::load_board(board, c.text, "t.board", devices, error)) << c.text;
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test. It pins
    // the exact line number, since the colon after it keeps 1 from matching 10.
    EXPECT_EQ(error.rfind("t.board:" + std::to_string(c.line) + ": ", 0), 0u) << c.text << " -> " << error;
    EXPECT_TRUE(contains(error, c.says)) << c.text << " -> " << error;
  }
  {
    // A word as long as a line may be is named by its start, not echoed whole.
    pigd::sim::Board board;
    pigd::sim::DeviceSet devices;
    std::string error;
    // The word is 4 + 1048576 = 1048580 characters long. The message checked below gives 1048582
    // bytes, two more, as many as the pair of quotes around it.
    const std::string word = "flux" + std::string(1024 * 1024, 'x');
    EXPECT_FALSE(pigd::sim::load_board(board, word + "\n", "t.board", devices, error));
    // Bounds the whole message, so that a huge word cannot flood the output, while the checks
    // after it make sure the start of the word and its size are still there to identify it.
    EXPECT_LT(error.size(), 400u);
    EXPECT_TRUE(contains(error, "t.board:1: unknown device kind or setting 'fluxxx")) << error;
    EXPECT_TRUE(contains(error, "[1048582 bytes]")) << error;
  }
  // The buses may be declared after the parts on them.
  pigd::sim::Board board;
  pigd::sim::DeviceSet devices;
  std::string error;
  EXPECT_TRUE(pigd::sim::load_board(board, "lcd D 3 0x27\ni2c-buses 1 3\n", "t.board", devices, error)) << error;
  // A wire drives only its TO: its FROM may carry the LED a program lights,
  // and further wires.
  pigd::sim::Board wired;
  pigd::sim::DeviceSet wired_devices;
  EXPECT_TRUE(pigd::sim::load_board(wired, "led L 17\nwire W 17 27\nwire X 17 22\n", "t.board", wired_devices, error))
      << error;
}

// ---- scripts ---------------------------------------------------------------------

// A device that notes what it is asked to do; "fail" fails.
class NotingDevice : public pigd::sim::Device {
 public:
  // Keeps references to the log and the clock, not copies, so that entries carry the time at which
  // a verb runs. The owner of both, a VirtualRun here, must outlive the device.
  NotingDevice(std::string name, std::vector<std::string>& log, const uint64_t& clock)
      : name_(std::move(name)), log_(log), clock_(clock) {}
  std::string kind() const override { return "noting"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override {
    // Whole milliseconds by integer division: a clock of 2501500 µs is written as 2501ms.
    std::string entry = std::to_string(clock_ / 1000) + "ms " + name_ + " " + verb;
    for (const std::string& a : args) entry += " " + a;
    log_.push_back(entry);
    // An empty string means success. The entry is logged before this result, so a failing verb
    // still counts as an action that was carried out.
    return verb == "fail" ? "it failed" : "";
  }
  // A fixed text, which a script's status line shows after the device's name, as in "B: fine".
  std::string status() const override { return "fine"; }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  const uint64_t& clock_;
};

// A run on a virtual clock: waits jump to the next thing that happens.
class VirtualRun : public pigd::sim::RunHost {
 public:
  // Virtual time in microseconds since the start of the run. Only wait_until moves it, so actions
  // take no time and the results do not depend on the machine's speed.
  uint64_t now = 0;
  std::vector<std::string> log;
  // Must be in order of time: find_output stops at the first line that lies in the future and
  // would miss an earlier one placed after it.
  std::vector<std::pair<uint64_t, std::string>> program_lines;  // (time, line)
  // The time from which watched_bits reports watch_bits. The default, the largest value, stands
  // for a program that never watches a line.
  uint64_t watch_at = UINT64_MAX;
  uint32_t watch_bits = 0;
  // From this time on wait_until answers that the program has ended. The default is the largest
  // value, which a clock with a finite deadline does not reach.
  uint64_t program_ends_at = UINT64_MAX;
  struct Sent {
    uint64_t at;
    uint32_t cmd, p1;
  };
  // find_command relies on this order in the same way as find_output does on that of the lines:
  // its scan stops at the first command that is still to come.
  std::vector<Sent> program_commands;  // in the order sent

  // Builds a new set with the devices A and B, the names the test scripts use. Both hold
  // references into this run, so the set must not be used after the run is gone.
  pigd::sim::DeviceSet devices() {
    pigd::sim::DeviceSet set;
    set.add({"A", "noting", 1, std::make_unique<NotingDevice>("A", log, now)});
    set.add({"B", "noting", 2, std::make_unique<NotingDevice>("B", log, now)});
    return set;
  }

  uint64_t elapsed_us() const override { return now; }
  // Steps the clock from one event to the next and asks the condition again at each stop. No time
  // passes for real, so a wait of hours would return at once.
  Wait wait_until(uint64_t deadline_us, const std::function<bool()>& ready) override {
    for (;;) {
      // The order of these checks decides ties: at one and the same instant the program's end wins
      // over a fulfilled condition, and a fulfilled condition over the deadline.
      if (now >= program_ends_at) return Wait::kProgramEnded;
      if (ready && ready()) return Wait::kReady;
      if (now >= deadline_us) return Wait::kDeadline;
      // The next stop is the nearest of the deadline, the program's end and the events still
      // ahead. Events at or before now are left out, as they would hold the clock in place and the
      // loop would not end. With nothing ahead and no deadline the clock jumps to the largest
      // value, which the first check reports as the program's end.
      uint64_t next = std::min({deadline_us, program_ends_at, watch_at > now ? watch_at : UINT64_MAX});
      for (const auto& line : program_lines) {
        if (line.first > now) next = std::min(next, line.first);
      }
      for (const Sent& sent : program_commands) {
        if (sent.at > now) next = std::min(next, sent.at);
      }
      // Example: at 1000000 with lines at 2000000 and 4000000 the clock goes to 2000000, where the
      // condition is asked again; if it does not hold, the next stop is 4000000 or an earlier
      // deadline.
      now = next;
    }
  }
  // Searches the lines written up to now, starting at the cursor, for one that holds the text.
  bool find_output(const std::string& text, size_t& cursor) override {
    for (size_t i = cursor; i < program_lines.size() && program_lines[i].first <= now; ++i) {
      if (contains(program_lines[i].second, text)) {
        // The cursor moves past the line found, so the next wait for the same text needs a later
        // line. Without a match the cursor stays where it is, and the same lines are searched
        // again when more have come.
        cursor = i + 1;
        return true;
      }
    }
    return false;
  }
  // All bits appear together at watch_at; before that the mask is empty, so a wait for several
  // lines cannot be met in part.
  uint32_t watched_bits() const override { return now >= watch_at ? watch_bits : 0; }
  // Works as find_output does, on the commands sent. With any_p1 set the parameter is ignored,
  // which serves a wait-command that names no line.
  bool find_command(uint32_t cmd, bool any_p1, uint32_t p1, uint64_t& cursor) override {
    for (size_t i = cursor; i < program_commands.size() && program_commands[i].at <= now; ++i) {
      if (program_commands[i].cmd == cmd && (any_p1 || program_commands[i].p1 == p1)) {
        cursor = i + 1;
        return true;
      }
    }
    return false;
  }
  // Performs the verb directly at the current virtual time, and hands its error text back
  // unchanged.
  std::string perform(pigd::sim::Device& device, const std::string& verb,
                      const std::vector<std::string>& args) override {
    return device.perform(verb, args);
  }
  // Printed lines go to the same log as the devices' entries, marked with ">", so one comparison
  // checks the order of both.
  void write_line(const std::string& line) override { log.push_back(std::to_string(now / 1000) + "ms > " + line); }
  // Notes are dropped: the log holds just device actions and printed lines, which is what the
  // tests compare and count.
  void write_note(const std::string&, bool) override {}

  // Parses the text against the devices A and B and plays it with this object as its host. The set
  // is a local that lives through the whole play, since the script's actions are performed on its
  // devices.
  pigd::sim::PlayResult play(const std::string& text) {
    pigd::sim::DeviceSet set = devices();
    pigd::sim::Script script;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(pigd::sim::parse_script(text, "t.script", set, script, error)) << error;
    return pigd::sim::play_script(script, set, *this);
  }
};

using Outcome = pigd::sim::PlayResult::Outcome;

TEST(Script, TimesAreAbsoluteOrAfterThePreviousLine) {
  VirtualRun run;
  // Covers the ways to give a time: absolute, relative to the line before, and none at all, which
  // means at once after the line before. Fractions and the units s, ms and us are all accepted.
  const pigd::sim::PlayResult result = run.play(
      "at 1s A turn 2\n"
      "+250ms B click      # after the line above\n"
      "A turn -1\n"
      "at 2.5s print \"two and a half\"  seconds\n"
      "+1500us status B\n");
  EXPECT_EQ(result.outcome, Outcome::kCompleted);
  // The times add up: 1s, then +250ms gives 1250ms, and the line without a time stays there. After
  // 2.5s, +1500us gives 2501.5 ms, logged as 2501ms. The quoted words and the one after them are
  // joined by a single space.
  const std::vector<std::string> expected = {"1000ms A turn 2", "1250ms B click", "1250ms A turn -1",
                                             "2500ms > two and a half seconds", "2501ms > B: fine"};
  EXPECT_EQ(run.log, expected);
}

TEST(Script, WaitsForOutputAndForWatchedLines) {
  VirtualRun run;
  // Two lines that hold the same text, 2 s apart: the script's second wait must go on to the one
  // at 4 s and not be satisfied by the one at 2 s.
  run.program_lines = {{2000000, "Dial A: 3"}, {4000000, "Dial A: 4"}};
  run.watch_at = 1000000;
  // All three lines the script waits for; wait-watch is met when every line it names is in the
  // mask.
  run.watch_bits = (1u << 17) | (1u << 27) | (1u << 22);
  const pigd::sim::PlayResult result = run.play(
      "wait-watch 17 27 22\n"
      "A at-watch\n"
      "wait-output \"Dial A\"\n"
      "A first\n"
      "wait-output \"Dial A\"   # the next such line, not the same one again\n"
      "+1s A second\n"
      "wait-output \"Dial A\" 1s\n");
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  // The clock is at 5 s when the last wait begins, both lines have been used up, and the wait
  // gives up at 6 s. The message names the script's line, the text and the limit as it was
  // written.
  EXPECT_EQ(result.error, "t.script:7: no line holding \"Dial A\" within 1s");
  // The second match comes at 4 s, and the line after it runs 1 s later, so a relative time counts
  // from when a wait was met and not from when it began.
  const std::vector<std::string> expected = {"1000ms A at-watch", "2000ms A first", "5000ms A second"};
  EXPECT_EQ(run.log, expected);
}

TEST(Script, WaitsForTheCommandsTheProgramSends) {
  VirtualRun run;
  // The numbers that the script's command names must translate to. The script writes fg as well as
  // FG, so the names are matched without regard to case.
  constexpr uint32_t kFg = 97, kRead = 3;
  // The first wait passes over FG 22 at 1 s and takes FG 27 at 2 s. That skipped command is now
  // behind the cursor, which is why the last wait, for FG 22, runs out at 5 s even though it had
  // been sent.
  run.program_commands = {{1000000, kFg, 22}, {2000000, kFg, 27}, {3000000, kRead, 17}, {4000000, kFg, 27}};
  const pigd::sim::PlayResult result = run.play(
      "wait-command fg 27\n"
      "A filtered\n"
      "wait-command READ     # any line\n"
      "A read\n"
      "wait-command FG 27    # the next one, not the same one again\n"
      "A again\n"
      "wait-command FG 22 1s # only past the one found before\n");
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_EQ(result.error, "t.script:7: no FG 22 within 1s");
  const std::vector<std::string> expected = {"2000ms A filtered", "3000ms A read", "4000ms A again"};
  EXPECT_EQ(run.log, expected);
}

TEST(Script, StopsAtFailuresEndQuitAndTheProgramsEnd) {
  // kNever is the same value as the default of program_ends_at, so these cases run without a
  // program's end.
  constexpr uint64_t kNever = UINT64_MAX, kAt3s = 3000000;
  struct Case {
    std::string script;
    uint64_t program_ends_at;
    Outcome outcome;
    std::string error;
    // How many entries the log must hold afterwards. It shows that nothing after the stopping line
    // ran, and that a verb that failed is counted too.
    size_t actions;
  };
  // The program's end is judged by what the script was doing: when it comes before a timed action
  // the outcome is kProgramEnded with no error, but during a wait for output or for a command it
  // is a failure, as what was waited for can no longer come.
  const std::vector<Case> cases = {
      {"A one\n+1s A fail now\nA never\n", kNever, Outcome::kFailed, "t.script:2: A fail now: it failed", 2},
      {"A one\nend\nA never\n", kNever, Outcome::kCompleted, "", 1},
      {"A one\nquit\nA never\n", kNever, Outcome::kQuit, "", 1},
      {"A one\nat 5s A late\n", kAt3s, Outcome::kProgramEnded, "", 1},
      {"wait-output never\n", kAt3s, Outcome::kFailed,
       "t.script:1: the program ended without writing a line holding \"never\"", 0},
      {"wait-watch 4 5 2s\n", kNever, Outcome::kFailed, "t.script:1: line 4, 5 not watched after 2s", 0},
      {"wait-command TICK\n", kAt3s, Outcome::kFailed, "t.script:1: the program ended without sending TICK", 0},
  };
  for (const Case& c : cases) {
    VirtualRun run;
    run.program_ends_at = c.program_ends_at;
    const pigd::sim::PlayResult result = run.play(c.script);
    EXPECT_EQ(result.outcome, c.outcome) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
    EXPECT_EQ(run.log.size(), c.actions) << c.script;
  }
}

// These faults are found by parse_script alone, before anything is performed. Each error must
// start with the file name and line number, as for board descriptions.
TEST(Script, BadLinesAreRejectedWithTheirNumbers) {
  struct Case {
    std::string text;
    unsigned line;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"A turn 1\n\n# c\nC turn 1\n", 4, "no device named 'C' on the board (devices: A, B)"},
      {"+5 A turn 1\n", 1, "'+5' is not a time"},
      {"+1.5 A turn 1\n", 1, "'+1.5' is not a time"},
      {"at A turn 1\n", 1, "'at' needs a time"},
      {"at -1s A turn 1\n", 1, "'at' needs a time"},
      {"at 2s A x\nat 1s A y\n", 2, "at 1s is earlier than this line can run (2s at the earliest, after line 1)"},
      {"at 1s A x\n+2s A y\nat 2s A z\n", 3, "3s at the earliest"},
      {"+1s\n", 1, "says when but not what"},
      {"+1s at 2s A x\n", 1, "one time per line"},
      {"A\n", 1, "what should A do"},
      {"end now\n", 1, "'end' takes nothing"},
      {"quit 1\n", 1, "'quit' takes nothing"},
      {"wait-output Dial A: 4\n", 1, "one text"},
      {"wait-output\n", 1, "one text"},
      {"wait-watch\n", 1, "needs the lines"},
      {"wait-status A\n", 1, "wait-status takes a device, one text"},
      {"wait-status C on\n", 1, "no device named 'C'"},
      {"wait-watch 32\n", 1, "'32' is not a line that can be watched"},
      {"wait-command\n", 1, "takes a command's name"},
      {"wait-command FG 1 2\n", 1, "takes a command's name"},
      {"wait-command FLIP 4\n", 1, "'FLIP' is not a command of the daemon"},
      {"wait-command FG x\n", 1, "'x' is not a command's parameter"},
      {"status A C\n", 1, "no device named 'C'"},
      {"print \"oops\n", 1, "unterminated quote"},
  };
  VirtualRun run;
  // One set serves all the cases, as parsing takes it as const. The devices refer to the run's log
  // and clock, so the run is declared first and destroyed last.
  const pigd::sim::DeviceSet devices = run.devices();
  for (const Case& c : cases) {
    pigd::sim::Script script;
    std::string error;
    EXPECT_FALSE(pigd::sim::parse_script(c.text, "t.script", devices, script, error)) << c.text;
    EXPECT_EQ(error.rfind("t.script:" + std::to_string(c.line) + ": ", 0), 0u) << c.text << " -> " << error;
    EXPECT_TRUE(contains(error, c.says)) << c.text << " -> " << error;
  }
}

// check_part_verb returns an empty string for a call it accepts, and otherwise a hint on how to
// write the verb.
TEST(ScriptFile, AVerbsLastWordEndingInDotsTakesOneOrMoreWords) {
  const pigd::sim::PartKind* uart = pigd::sim::part_registry().find("uart");
  const pigd::sim::PartKind* eeprom = pigd::sim::part_registry().find("eeprom");
  ASSERT_TRUE(uart && eeprom);
  EXPECT_EQ(pigd::sim::check_part_verb(*uart, "send", {"hello"}), "");
  EXPECT_EQ(pigd::sim::check_part_verb(*uart, "send", {"hello", "there", "world"}), "");
  // The dotted word stands for one or more words, so none at all is refused, though any larger
  // number is accepted.
  EXPECT_EQ(pigd::sim::check_part_verb(*uart, "send", {}), "write send TEXT...");
  EXPECT_EQ(pigd::sim::check_part_verb(*eeprom, "set", {"0", "1", "2", "3"}), "");
  // With a fixed word before the dotted one, the minimum is two: the address alone leaves no byte
  // to store.
  EXPECT_EQ(pigd::sim::check_part_verb(*eeprom, "set", {"0"}), "write set ADDRESS BYTE...");
}

// ---- the executable running a program ------------------------------------------

TEST(Runner, BadFilesAndOptionsExitWith2NamingTheLine) {
  TempDir dir;
  const std::string good_board = dir.put("good.board", "dial A 17 27 22\n");
  const std::string bad_board = dir.put("bad.board", "dial A 17 27 22\n# fine so far\nflux B 1\n");
  const std::string bad_script = dir.put("bad.script", "+100ms A turn 1\n+1x A turn 1\n");
  // A correct board with one part of each kind whose verbs are tried below; the faults then lie in
  // the script and not in the board.
  const std::string parts =
      dir.put("parts.board", "dial A 17 27 22\nbutton btn 5\nsonar S 6 12\neeprom e 1 80\nlcd d 1 0x27\n");
  // A FIFO that nobody writes to: opening it for reading in the ordinary way would block, so the
  // runner has to recognise it first. A runner that hung here would show up as a timeout.
  const std::string fifo = dir.put("f", "") + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The length is given because the text holds a zero byte, at which a plain string literal would
  // end: 16 characters of a valid line and 3 control bytes make 19.
  const std::string binary = dir.put("bin.board", std::string("dial A 17 27 22\n\0\x01\x02", 19));
  // 2 MiB, twice the limit of 1024 KiB. As it consists of comment signs alone, its size is the one
  // thing to object to.
  const std::string huge = dir.put("huge.board", std::string(2 * 1024 * 1024, '#'));
  // A verb and its arguments are checked before the program starts: it never prints.
  auto verb = [&](const std::string& name, const std::string& line) {
    return std::vector<std::string>{"--board", parts, "--script", dir.put(name, "+1s A turn 1\n" + line + "\n"),
                                    "--", "sh", "-c", "echo ran"};
  };
  // A port another listener holds.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 from the initialisation, so the system picks a free one; getsockname then
  // tells which. The socket is held open until all the cases have run, and the runner's attempt to
  // use the same port fails.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string busy_port = std::to_string(ntohs(address.sin_port));
  // Gives each board file a new name. All the files are written while the table is being built,
  // before the first process starts, so a repeated name would overwrite an earlier case's board.
  int boards = 0;
  auto part_file = [&](const std::string& line) {
    const std::string board = dir.put("part" + std::to_string(++boards) + ".board", line + "\n");
    return std::vector<std::string>{"--board", board, "--", "sh", "-c", "echo ran"};
  };
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // Four groups: faulty files and options, verbs with bad arguments, files that parts name, and
  // addresses or output files that cannot be used. The program named in a case would mostly
  // succeed, so exit status 2 has to come from the runner's own checks.
  const std::vector<Case> cases = {
      {{"--board", bad_board, "--", "true"}, bad_board + ":3: unknown device kind or setting 'flux'"},
      {{"--board", good_board, "--script", bad_script, "--", "true"}, bad_script + ":2: '+1x' is not a time"},
      {{"--board", dir.put("none.board", "") + ".missing", "--", "true"}, "none.board.missing: "},
      {{"--board", good_board, "--", "/nonexistent/program"}, "cannot run /nonexistent/program"},
      {{"--linger", "soon", "--", "true"}, "--linger: 'soon' is not a time"},
      {{"--listen-ahead", "soon", "--", "true"}, "--listen-ahead: 'soon' is not a time"},
      {{"--listen-ahead", "11ms", "--", "true"}, "--listen-ahead: '11ms' is longer than 10ms"},
      {{"--script"}, "--script needs a value"},
      {verb("spin.script", "A spin 1"), "spin.script:2: A spin 1: a dial knows turn N, step N, "},
      {verb("x.script", "A turn x"), "x.script:2: A turn x: detents must be a whole number"},
      {verb("speed.script", "A speed 0"), "speed.script:2: A speed 0: speed (steps per second) must be"},
      {verb("click.script", "btn click -5"), "click.script:2: btn click -5: click's hold time (ms) must be"},
      {verb("args.script", "btn press now"), "args.script:2: btn press now: press takes no arguments"},
      {verb("stuck.script", "S stuck sideways"), "stuck.script:2: S stuck sideways: stuck takes high|low|off"},
      {verb("far.script", "S distance 500"), "far.script:2: S distance 500: distance must be a number of"},
      {verb("eset.script", "e set 99999 1"), "eset.script:2: e set 99999 1: the EEPROM's address must be 0-4095"},
      {verb("ebyte.script", "e set 0 1 256"), "ebyte.script:2: e set 0 1 256: a byte must be 0-255"},
      {verb("edump.script", "e dump 0 999999999"), "edump.script:2: e dump 0 999999999: the count must be 0-4096"},
      {verb("png.script", "d png /nonexistent/x.png"), "png.script:2: d png /nonexistent/x.png: /nonexistent/x.png: cannot be made"},
      {verb("fifo.script", "d png " + fifo), "fifo.script:2: d png " + fifo + ": " + fifo + ": is a FIFO"},
      {{"--board", dir.path(), "--", "true"}, ": is a directory, not a file"},
      {{"--board", parts, "--script", fifo, "--", "true"}, fifo + ": is a FIFO, not a regular file"},
      {{"--board", "/dev/zero", "--", "true"}, "/dev/zero: is a device, not a regular file"},
      {{"--board", binary, "--", "true"}, binary + ": is not a text file"},
      {{"--board", huge, "--", "true"}, huge + ": is larger than 1024 KiB"},
      // The files parts name, and the outputs, follow the same rules.
      {part_file("i2c-registers r 1 80 /dev/zero"), ":1: i2c-registers r: the register file /dev/zero: is a device"},
      {part_file("i2c-registers r 1 80 " + fifo), "the register file " + fifo + ": is a FIFO, not a regular file"},
      {part_file("i2c-registers r 1 80 " + huge), "the register file " + huge + ": is larger than 1024 KiB"},
      {part_file("eeprom e 1 80 file=/dev/zero"), ":1: eeprom e: the EEPROM's file /dev/zero: is a device"},
      {part_file("eeprom e 1 80 file=" + dir.path()), "the EEPROM's file " + dir.path() + ": is a directory"},
      {part_file("eeprom e 1 80 size=256 file=" + huge), "is larger than the chip's 256 bytes"},
      {part_file("eeprom e 1 80 file=" + dir.path() + "/none/e.bin"), "e.bin: cannot be made: " + dir.path() + "/none"},
      // An address it cannot serve on stops it before anything runs, as a bad option does.
      {{"--addr", "999.1.1.1", "--", "true"}, "cannot resolve address 999.1.1.1"},
      {{"--port", busy_port, "--", "true"}, ":" + busy_port},
      {{"--vcd", "/dev/full:26", "--", "true"}, "--vcd: /dev/full: is a device, not a regular file"},
      {{"--vcd", dir.path() + "/none/w.vcd:26", "--", "true"}, "w.vcd: cannot be made: "},
      {{"--vcd", fifo + ":26", "--", "true"}, "--vcd: " + fifo + ": is a FIFO, not a regular file"},
      {{"--files", dir.path(), "--permits", fifo, "--", "true"}, "--permits: " + fifo + ": is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kSim};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The limit of 20 s turns a runner that blocks on a FIFO or reads a device without end into a
    // failed check instead of a hanging test.
    const hibtest::ProcessResult result = hibtest::run_process(argv, {}, 20);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 2) << c.says << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, "pigpiod-sim: " + c.says) || contains(result.err, c.says)) << result.err;
    // Programs here that could print would write "ran"; empty output shows that the fault was
    // found before they were started.
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  ::close(holder);
}

// The simulator page's table of parts (docs/simulator.md) is what --parts
// prints, line for line.
TEST(Runner, TheSimulatorPagesPartsTableIsWhatPartsPrints) {
  const hibtest::ProcessResult result = hibtest::run_process({kSim, "--parts"}, {}, 20);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The path comes from a macro set by the build, so the test finds the page whatever directory it
  // is run from.
  std::ifstream readme(std::string(HIBRIX_SOURCE_DIR) + "/docs/simulator.md");
  ASSERT_TRUE(readme) << "docs/simulator.md";
  std::string table, line;
  bool in_table = false;
  while (std::getline(readme, line)) {
    // The table begins at its header row and ends at the first line that does not start with a
    // bar. Text and other tables before the header are passed over.
    if (line.rfind("| kind | arguments |", 0) == 0) in_table = true;
    if (!in_table) continue;
    if (line.rfind("|", 0) != 0) break;
    table += line + "\n";
  }
  // Tells a missing or renamed header apart from a table whose rows differ.
  EXPECT_FALSE(table.empty()) << "no parts table in docs/simulator.md";
  EXPECT_EQ(table, result.out) << "paste pigpiod-sim --parts into docs/simulator.md";
}

// The output parts read what a program makes with the daemon's software PWM,
// servo pulses and a PWM tone.
TEST(Runner, OutputPartsShowTheProgramsPwmServoAndTone) {
  TempDir dir;
  const std::string board = dir.put("o.board", "led L 17\nservo S 18\nbuzzer Z 22\n");
  // The script waits for "ready", which the program writes after its commands have been answered,
  // and then leaves 300 ms of pulses to be measured before it asks for the figures.
  const std::string script = dir.put("o.script", "wait-output ready\n+300ms L show\nS show\nZ show\nend\n");
  // The program sleeps so that its pulses continue while the parts are shown; the end of the
  // script stops it well before the 30 s are over. The replies of pigs are discarded, which leaves
  // the program's own output with one line.
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--quiet", "--board", board, "--script", script, "--", "sh", "-c",
       "pigs p 17 64 s 18 1500 pfs 22 400 p 22 128 >/dev/null; echo ready; sleep 30"},
      {}, 40);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The duty cycle of 64 is out of pigpio's default range of 255: 64 / 255 = 25.1 %. No frequency
  // is set for this line, so it runs at the default of 800 Hz.
  EXPECT_TRUE(contains(result.out, "led on line 17: brightness 25%, 800 Hz, ")) << result.out;
  // A pulse of 1500 µs is the middle of pigpio's servo range from 500 to 2500 µs, and so the
  // middle of the part's travel, 90 degrees.
  EXPECT_TRUE(contains(result.out, "servo on line 18: angle 90 degrees, pulse 1500 us\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "buzzer on line 22: tone 400 Hz, ")) << result.out;
}

// A script waits for what a part sees and shows it, at the program's end too:
// a line due at once still runs when the program has just ended.
TEST(Runner, AScriptWaitsForAPartsStatusAndShowsItAsTheProgramLeftIt) {
  TempDir dir;
  const std::string board = dir.put("l.board", "led L 17\n");
  // After "lit" the LED is on and no pulse is complete yet. Switching it off completes the first,
  // so the status after "out" is "off, 1 pulse". By then the program may have ended, but the last
  // two lines name no time and still run.
  const std::string script =
      dir.put("l.script", "wait-output lit\nwait-status L \"on, 0 pulses\"\nstatus L\nwait-output out\nstatus L\nprint over\n");
  // The pause of 0.3 s holds the LED on while the script checks and shows its status; the program
  // ends right after its last line of output.
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--quiet", "--board", board, "--script", script, "--", "sh", "-c",
       "pigs w 17 1; echo lit; sleep 0.3; pigs w 17 0; echo out"},
      {}, 40);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "lit\nL: on, 0 pulses\nout\nL: off, 1 pulse\nover\n") << result.err;
}

TEST(Runner, TheProgramFindsTheSimulatorAndItsBoard) {
  // pigs, the daemon's own command-line client, reads PIGPIO_ADDR/PIGPIO_PORT.
  TempDir dir;
  const std::string board = dir.put("b.board", "revision 0xA22082\npull 22 up\n");
  // The environment handed to the runner names port 1. The runner must replace it with its own
  // port for the program, or pigs would find no daemon there.
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--board", board, "--", "sh", "-c", "echo \"$PIGPIO_ADDR\"; pigs hwver; pigs r 22; pigs r 23"},
      {{"PIGPIO_PORT", "1"}}, 20);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "127.0.0.1\n10625154\n1\n0\n") << result.err;
}

TEST(Runner, NoWithoutPipesSaysOnceWhatToStartTheSimulatorWith) {
  // Three refused calls in one run, so a hint written per call would appear three times. The final
  // exit 0 keeps the failures of pigs out of the program's exit status.
  const hibtest::ProcessResult result =
      hibtest::run_process({kSim, "--", "sh", "-c", "pigs no; pigs no; pigs no; exit 0"}, {}, 20);
  ASSERT_FALSE(result.timed_out);
  const std::string hint = "pigpiod-sim: NO answered -24 (no handle): notification pipes are off; start pigpiod-sim "
                           "with --pipes DIR";
  const size_t first = result.err.find(hint);
  EXPECT_NE(first, std::string::npos) << result.err;
  // Searches again from just after the first match; finding nothing proves the hint was not
  // repeated.
  EXPECT_EQ(result.err.find(hint, first + 1), std::string::npos) << "once: " << result.err;

  const hibtest::ProcessResult help = hibtest::run_process({kSim, "--help"}, {}, 20);
  EXPECT_TRUE(contains(help.out, "without it NO answers -24")) << help.out;
}

TEST(Runner, RelaysOutputAndStopsTheProgramAtTheEndOfTheScript) {
  TempDir dir;
  const std::string script = dir.put("s.script",
                                     "wait-output ready\n"
                                     "print from the script\n");
  // The program would run for a minute; SIGTERM at the end of the script
  // reaches it and the sleep it is waiting for.
  const auto start = std::chrono::steady_clock::now();
  // The shell waits for a sleep in the background because a trap runs at once during wait, but
  // only after a foreground command has finished. With a plain sleep, "stopped" would depend on
  // the sleep being ended first.
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--quiet", "--script", script, "--linger", "100ms", "--", "sh", "-c",
       "trap 'echo stopped; exit 0' TERM; printf 'part'; sleep 0.3; echo ' and rest'; echo ready; echo oops >&2; "
       "sleep 60 & wait"},
      {}, 30);
  ASSERT_FALSE(result.timed_out);
  // The program would sleep for 60 s, so an end within 30 s shows that it was stopped and did not
  // run out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The line written in two parts with a pause between them arrives whole, the script's line
  // follows the output it waited for, and what the program writes while being stopped is still
  // relayed.
  EXPECT_EQ(result.out, "part and rest\nready\nfrom the script\nstopped\n");
  // The program's error output keeps to its own stream, and --quiet leaves nothing of the runner's
  // beside it.
  EXPECT_EQ(result.err, "oops\n");
}

TEST(Runner, AProgramThatIgnoresSigtermIsKilledAfterTheGrace) {
  TempDir dir;
  const std::string script = dir.put("s.script", "wait-output up\n");
  // An ignored signal stays ignored in the commands the shell starts, so neither the shell nor its
  // short sleeps end on SIGTERM. SIGKILL, after the grace of 200ms, is what remains.
  const hibtest::ProcessResult result = hibtest::run_process(
      {kSim, "--script", script, "--linger", "0s", "--grace", "200ms", "--", "sh", "-c",
       "trap '' TERM; echo up; while :; do sleep 0.05; done"},
      {}, 30);
  ASSERT_FALSE(result.timed_out);
  // A kill by the runner itself at the end of a completed script is not a failure of the program;
  // the table in the next test has a program killed by its own doing, which gives 137.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "did not end on SIGTERM within 200ms; it was killed")) << result.err;
}

TEST(Runner, ExitStatusSaysHowItWent) {
  TempDir dir;
  const std::string board = dir.put("b.board", "lcd A 1 0x27\n");
  const std::string waits = dir.put("w.script", "wait-output never 300ms\n");
  // The directory is there when the script is checked, gone when it plays.
  const std::string gone = dir.make_dir("gone");
  // The program removes the directory before it writes "removed", and the script waits for that
  // line, so the picture's directory is certain to be gone when the verb runs.
  const std::string failing = dir.put("v.script", "wait-output removed\nA png " + gone + "/x.png\n");
  const std::string led = dir.put("l.board", "led L 17\n");
  const std::string never_on = dir.put("s.script", "wait-status L tone 300ms\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  // The program's own status is passed on, and death by a signal becomes 128 plus its number: 128
  // + 9 = 137. A script that fails gives 1 while the program is still running, since stopping it
  // then is the runner's doing.
  const std::vector<Case> cases = {
      // No script and no terminal: it runs until the program ends.
      {{"--", "sh", "-c", "sleep 0.3; echo done; exit 0"}, 0, ""},
      {{"--", "sh", "-c", "exit 3"}, 3, "the program ended with exit status 3"},
      {{"--", "sh", "-c", "kill -9 $$"}, 137, "killed by signal 9"},
      {{"--script", waits, "--", "sleep", "60"}, 1, waits + ":1: no line holding \"never\" within 300ms"},
      {{"--board", board, "--script", failing, "--", "sh", "-c", "rmdir " + gone + "; echo removed; sleep 60"},
       1,
       failing + ":2: A png " + gone + "/x.png: "},
      {{"--board", led, "--script", never_on, "--", "sleep", "60"}, 1,
       never_on + ":1: L's status did not hold \"tone\" within 300ms (it is \"off, 0 pulses\")"},
      // A program that fails on its own wins over the script's complaint.
      {{"--script", waits, "--", "sh", "-c", "exit 4"}, 4, "exit status 4"},
  };
  for (const Case& c : cases) {
    // With --quiet the runner must still say why it failed, as the expected messages are looked
    // for in its error output.
    std::vector<std::string> argv = {kSim, "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hibtest::ProcessResult result = hibtest::run_process(argv, {}, 30);
    EXPECT_FALSE(result.timed_out) << c.err;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.err << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, c.err)) << result.err;
  }
}

TEST(Runner, KeysFromAPipeTurnTheDialsAndPressTheSwitch) {
  // The script waits until the demo has set up its dials (the last glitch
  // filter), and a little longer for it to connect their signals, which sends
  // nothing; then the keys are read: s forward on dial A, j backward on dial
  // B, z dial A's switch. The input ends once the demo has shown the last of
  // what they did, however long a loaded machine makes that take: ended
  // sooner, the runner could stop the demo while the reports of the turns are
  // still on their way to the dials.
  TempDir dir;
  const std::string script = dir.put("k.script", "wait-watch 17 27 22 16 20 21\nwait-command FG 20\n+200ms end\n");
  // The three keys are written at once, but the input is held open, because its end is what tells
  // the runner to finish. That moment is chosen below, when the demo's output has been seen.
  hibtest::RunningProgram run(
      {kSim, "--board", kDemoBoard, "--script", script, "--interactive", "--linger", "1s", "--", kDemo},
      hibtest::merged_environment({}), "sjz", /*hold_input=*/true);
  ASSERT_TRUE(run.started()) << run.start_error();
  // Waits for the last line of each of the three effects, in any order of arrival. The first wait
  // to fail skips the others, so a broken run costs 30 s and not 90.
  const bool all_shown = run.wait_for_output("Dial A: 4\n", 30) && run.wait_for_output("Dial B: -4\n", 30) &&
                         run.wait_for_output("hibButton::trigger 17 : 0\n", 30);
  run.end_input();
  // A run that does not finish by itself is killed, and the second wait collects it, so the checks
  // below read the output of a process that has ended.
  if (!run.wait_finished(30)) run.kill_all();
  ASSERT_TRUE(run.wait_finished(10));
  EXPECT_TRUE(all_shown) << run.out();
  EXPECT_EQ(run.exit_code(), 0) << run.err();
  // The keys came at once, so the two dials turn together.
  const std::string out = run.out();
  // Returns what follows the prefix on each line that starts with it. The two dials turn at the
  // same time and their lines may mix in any order, so each dial's counts are picked out and
  // compared separately.
  auto lines_starting = [&](const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
    }
    return found;
  };
  // One key turns a dial by one detent, which is four counted steps; the direction gives the sign,
  // so j on dial B ends at -4.
  EXPECT_EQ(lines_starting("Dial A: "), (std::vector<std::string>{"1", "2", "3", "4"})) << out;
  EXPECT_EQ(lines_starting("Dial B: "), (std::vector<std::string>{"-1", "-2", "-3", "-4"})) << out;
  EXPECT_EQ(lines_starting("hibButton::trigger "), (std::vector<std::string>{"17 : 0"})) << out;
  EXPECT_TRUE(contains(run.err(), "keys: A a/s turn, z switch; B j/k turn, m switch; v show display")) << run.err();
}

// The runner on a pseudo-terminal of its own, as at a person's terminal.
class TerminalRun {
 public:
  explicit TerminalRun(const std::vector<std::string>& args) {
    // On failure pid_ stays -1, which started() reports, and the destructor then has no process to
    // end.
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    ::tcgetattr(slave_, &before_);
    // Built before the fork, so the child needs no memory allocation between fork and exec; in a
    // process with several threads that could block on a lock held by another. The pointers refer
    // to the strings in args, which live until the constructor returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    // The child has to lead a session of its own before it can take the slave side as its
    // controlling terminal. The three standard streams are then that terminal, and exit status 127
    // means that the program could not be started.
    if (pid_ == 0) {
      ::setsid();
      // Killed with the test, like every other child of the suites.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    // A process that wait_exit has collected is left alone: its number may belong to another
    // process by now. One that is still running is killed and collected, so none outlives the
    // test.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool started() const { return pid_ > 0; }
  const std::string& seen() const { return seen_; }
  const termios& before() const { return before_; }
  // Reads the settings through the slave side that this object keeps open, so it also works after
  // the runner has exited.
  termios now() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }
  // A byte written to the master side reaches the runner as if it had been typed.
  bool press(char key) { return ::write(master_, &key, 1) == 1; }

  // Collects output until the wanted text has been seen or the time is up. It searches all that
  // was read since the start, so a text split between two reads is found, and one that came
  // earlier is found without waiting.
  bool read_until(const std::string& wanted, double timeout_s = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!contains(seen_, wanted) && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      // Waits 50 ms at a time, so that the deadline is checked even when the terminal stays
      // silent.
      if (::poll(&p, 1, 50) > 0) {
        char buffer[1024];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) seen_.append(buffer, size_t(n));
      }
    }
    return contains(seen_, wanted);
  }

  // The exit status, or -1 if it did not end within the time.
  int wait_exit(double timeout_s = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // The byte looked for is not expected in the output, so this call just reads for 10 ms. A
      // process that writes to a full terminal blocks, and would then not reach its exit.
      read_until("\x01", 0.01);  // keep the terminal drained
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Tells the destructor that the process has been collected and must not be signalled or
        // waited for again.
        ended_ = true;
        // Death by a signal is given as 128 plus its number, as shells do, so it cannot be taken
        // for the -1 of a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

 private:
  // Both ends stay open for the life of the object: the master to type and read, the slave so that
  // the terminal and its settings remain when the runner has gone.
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  // The settings as they were before the runner started, against which its clean-up is compared.
  termios before_{};
  std::string seen_;
};

TEST(Runner, AtATerminalWithoutAScriptKeysAreTakenAndTheTerminalIsRestored) {
  // There is no script and no --interactive here: the terminal on its input is what makes the
  // runner take keys.
  TerminalRun run({kSim, "--board", kDemoBoard, "--linger", "0s", "--", kDemo});
  ASSERT_TRUE(run.started());
  // The terminal has to start in line mode, or finding that mode switched off later would prove
  // nothing.
  ASSERT_TRUE(run.before().c_lflag & ICANON);
  // The list of keys is awaited before the settings are read; read any sooner, they could still be
  // those from before the runner changed them.
  EXPECT_TRUE(run.read_until("q quit")) << run.seen();
  const termios during = run.now();
  EXPECT_FALSE(during.c_lflag & ICANON) << "a key acts without Enter";
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_TRUE(during.c_oflag & OPOST) << "a newline still starts a line";
  EXPECT_TRUE(run.read_until("deamon:")) << run.seen();
  ASSERT_TRUE(run.press('q'));
  EXPECT_EQ(run.wait_exit(), 0) << run.seen();
  // Read after the process has been collected, so nothing can change the settings any more.
  const termios after = run.now();
  EXPECT_EQ(after.c_lflag, run.before().c_lflag);
  EXPECT_EQ(after.c_iflag, run.before().c_iflag);
}

TEST(Runner, AtATerminalAKeyTurnsADialAtOnce) {
  TempDir dir;
  // The script is over once the demo has set up its dials.
  const std::string script = dir.put("k.script", "wait-watch 17 27 22 16 20 21\nwait-command FG 20\n+100ms end\n");
  // With a script, keys have to be asked for with --interactive even at a terminal, and they are
  // taken when the script has ended.
  TerminalRun run({kSim, "--board", kDemoBoard, "--script", script, "--interactive", "--", kDemo});
  ASSERT_TRUE(run.started());
  // The keys are shown when the script is over: the demo watches its dials.
  ASSERT_TRUE(run.read_until("q quit")) << run.seen();
  ASSERT_TRUE(run.press('k'));
  // The terminal turns each newline into a carriage return and a newline, hence the \r\n. The four
  // lines must follow each other directly: one key is one detent, four steps of dial B and nothing
  // between them.
  EXPECT_TRUE(run.read_until("Dial B: 1\r\nDial B: 2\r\nDial B: 3\r\nDial B: 4\r\n")) << run.seen();
  ASSERT_TRUE(run.press(3));  // Ctrl-C arrives as a key and leaves like q
  // Exit status 0 and not 130: byte 3 was read as a key and did not become a SIGINT that killed
  // the runner.
  EXPECT_EQ(run.wait_exit(), 0) << run.seen();
  // Leaving by this key must restore the terminal just as q does in the test before.
  EXPECT_EQ(run.now().c_lflag, run.before().c_lflag);
}

}  // namespace
