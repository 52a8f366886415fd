// Running a program under the simulator:
//
//   pigpiod-sim [options] [--board FILE] [--script FILE] [--interactive] -- PROGRAM ARGS...
//
// places the devices of the board description, starts PROGRAM with
// PIGPIO_ADDR and PIGPIO_PORT pointing at the simulator, relays its standard
// output and error line by line, plays the script, and when the script is
// over (or, in interactive mode, when q is pressed) lets it run --linger
// longer, then stops it: SIGTERM to its process group, SIGKILL after --grace.
// Without a script and without keys it runs until the program ends.
// Without a PROGRAM the script (or the keys) drive whatever clients connect;
// after the script's last line the simulator serves on until a stop signal
// (the script's quit ends it at once), and the keys end with q.
//
// Exit status: 0 all went well (a program stopped at the end counts as well,
// and so does a stop signal to a run that only serves: no program, no keys,
// and no script or one played out); the program's own status if it ended by
// itself with an error (128 + the signal if a signal ended it); 1 if a
// script action failed, a wait ran out or the program ended before its script
// was played; 2 for bad options, unreadable or bad files, or a program that
// cannot be started; 128 + the signal if the simulator was interrupted
// running a program, a script still playing or keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class DeviceSet;
class RunHost;

// Something beside the run that works the devices too (the live page): told
// of the devices once the board description is placed, with the run that
// carries out their verbs, and told before they go; it is given each line
// the program writes, and can be waited for before the run begins.
class RunCompanion {
 public:
  virtual ~RunCompanion() = default;
  virtual void run_starts(const DeviceSet& devices, RunHost& host) = 0;
  virtual void run_ends() = 0;
  // A line of the program's standard output or error, as it was relayed.
  virtual void program_wrote(const std::string& /*line*/, bool /*to_stderr*/) {}
  // Whether someone looks at it now (a page is open).
  virtual bool watched() const { return false; }
};

struct RunnerOptions {
  enum class Interactive { kAuto, kOn, kOff };

  std::string board_file;
  std::string script_file;
  Interactive interactive = Interactive::kAuto;
  bool quiet = false;
  uint64_t linger_us = 500000;
  uint64_t grace_us = 2000000;
  std::vector<std::string> program;
  // A run with a companion goes on after its script, until the program ends
  // or a stop signal comes.
  RunCompanion* companion = nullptr;
  // With a companion: how long the run waits at its start, before the
  // program starts and the script plays, for someone to look at it.
  uint64_t wait_for_watcher_us = 0;

  // Whether any of this was asked for, i.e. the simulator is to run a
  // program, a board, a script or keys rather than only serve.
  bool wanted() const;
};

// A paragraph for --help: what running a program does, and the exit status.
extern const char* const kRunnerHelp;

// Loads the board description onto `board` and the script, then runs as the
// options say, against the simulator serving at `address`:`port`. Returns the
// exit status described above. Messages go to standard error. SIGINT,
// SIGTERM and SIGHUP must be blocked in every thread (daemon_main blocks them
// before any thread starts); the run takes them as an interruption.
int run_on_board(Board& board, const std::string& address, uint16_t port, const RunnerOptions& options);

}  // namespace pigd::sim
