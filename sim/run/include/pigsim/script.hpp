// Scripts: timed actions on the devices of a board description.
//
// One action per line, carried out in order; '#' starts a comment; words in
// double quotes may hold blanks (see text_format.hpp).
//
//   [WHEN] ACTION
//
// WHEN says when the action happens; the script's clock starts when the
// program is started (or, with no program, when the simulator starts):
//   at TIME      TIME after the start of the script; absolute times must not
//                go backwards; a time already past means at once
//   +TIME        TIME after the previous line was carried out
//   (nothing)    right after the previous line
// TIME is a decimal number with a unit: s, ms or us ("1.5s", "200ms", "50us").
//
// ACTION is one of
//   NAME VERB ARGS...          the device NAME of the board description carries
//                              out VERB (each model's header lists its verbs),
//                              e.g. "A turn 2", "A click", "display show"
//   print TEXT...              writes TEXT as a line on standard output
//   status [NAME...]           writes "NAME: STATUS" for the named devices
//                              (all devices when none is named)
//   wait-output TEXT [TIME]    waits until the program writes a line holding
//                              TEXT (one word: quote it if it has blanks),
//                              at most TIME (default 10s); each wait looks only
//                              at lines after the one the previous wait found
//   wait-status NAME TEXT [TIME]
//                              waits until the status of device NAME holds
//                              TEXT (what "status NAME" would print after
//                              "NAME: "), at most TIME (default 10s)
//   wait-watch GPIO... [TIME]  waits until the program watches all these lines
//                              (0-31; it has callbacks on them), at most TIME
//                              (default 10s)
//   wait-command NAME [P1] [TIME]
//                              waits until the program has sent the command
//                              NAME (as pigs writes it: FG, MODES, ...), with
//                              P1 as its first parameter if given (the line,
//                              for a line's command), at most TIME (default
//                              10s); each wait looks only at commands after
//                              the one the previous wait found
//   end                        the script is over here
//   quit                       the script is over, and the program is stopped
//                              at once (no linger, no interactive mode)
//
// Example:
//   wait-watch 17 27 22
//   wait-command FG 27          # the dial's last step of setting up
//   +200ms A turn 2
//   +100ms A click
//   wait-output "Dial A: 8" 2s
//   +1s    display show
//
// Errors in the text name the line ("FILE:LINE: message") before anything
// runs; an action that fails while playing, or a wait that runs out, stops
// the script with its line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pigsim/board_file.hpp"

namespace pigd::sim {

// The words a script gives meaning to on its own; no device may be named so.
bool is_script_word(const std::string& word);

struct ScriptStep {
  enum class When { kAfterPrevious, kAt };
  enum class Kind { kDevice, kPrint, kStatus, kWaitOutput, kWaitStatus, kWaitWatch, kWaitCommand, kEnd, kQuit };

  unsigned line = 0;
  When when = When::kAfterPrevious;
  uint64_t time_us = 0;  // kAt: since the start; kAfterPrevious: the delay
  Kind kind = Kind::kEnd;
  std::string device;             // kDevice, kWaitStatus
  std::string verb;               // kDevice
  std::vector<std::string> args;  // kDevice: the verb's arguments; kStatus: device names
  std::string text;               // kPrint: the line; kWaitOutput, kWaitStatus: what to look for
  uint32_t gpio_bits = 0;         // kWaitWatch
  uint32_t command = 0;           // kWaitCommand: its number
  bool any_p1 = true;             // kWaitCommand: no P1 given
  uint32_t p1 = 0;                // kWaitCommand
  uint64_t timeout_us = 0;        // kWaitOutput, kWaitStatus, kWaitWatch, kWaitCommand
};

struct Script {
  std::string source;
  std::vector<ScriptStep> steps;
};

constexpr uint64_t kDefaultWaitUs = 10000000;

// Parses a script for the devices in `devices`; unknown device names are
// errors. On a bad line returns false with `error` "SOURCE:LINE: message".
bool parse_script(const std::string& text, const std::string& source, const DeviceSet& devices, Script& script,
                  std::string& error);
bool load_script_file(const std::string& path, const DeviceSet& devices, Script& script, std::string& error);

// What playing a script (or the keys of interactive mode) needs from the run
// around it.
class RunHost {
 public:
  enum class Wait { kReady, kDeadline, kProgramEnded, kInterrupted };
  virtual ~RunHost() = default;
  // Microseconds since the script's start.
  virtual uint64_t elapsed_us() const = 0;
  // Waits until `ready` (may be empty: never) returns true or the clock reaches
  // `deadline_us`; returns early when the program ends or the run is interrupted.
  virtual Wait wait_until(uint64_t deadline_us, const std::function<bool()>& ready) = 0;
  // Whether the program wrote a line holding `text` at or after line `cursor`
  // of what it wrote; if so `cursor` moves past that line.
  virtual bool find_output(const std::string& text, size_t& cursor) = 0;
  virtual uint32_t watched_bits() const = 0;
  // Whether the program's connections sent command `cmd` (with first
  // parameter `p1` unless `any_p1`) at or after the command numbered
  // `cursor` in the board's record; if so `cursor` moves past it.
  virtual bool find_command(uint32_t cmd, bool any_p1, uint32_t p1, uint64_t& cursor) = 0;
  // Runs a device action; "" or what went wrong.
  virtual std::string perform(Device& device, const std::string& verb, const std::vector<std::string>& args) = 0;
  // A line of the run's own on standard output.
  virtual void write_line(const std::string& line) = 0;
  // A message of the run's own on standard error; `always` even when quiet.
  virtual void write_note(const std::string& line, bool always = false) = 0;
};

struct PlayResult {
  enum class Outcome {
    kCompleted,      // every line was carried out, or an `end` was reached
    kQuit,           // a `quit` was reached
    kProgramEnded,   // the program ended before the script did
    kInterrupted,    // the run was interrupted (a signal)
    kFailed,         // an action failed or a wait ran out; see `error`
  };
  Outcome outcome = Outcome::kCompleted;
  unsigned line = 0;  // the line being played when it stopped
  std::string error;  // "SOURCE:LINE: message" for kFailed
};

PlayResult play_script(const Script& script, const DeviceSet& devices, RunHost& host);

}  // namespace pigd::sim
