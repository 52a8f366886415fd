// Interactive mode: keys at a terminal drive the board's devices while the
// program runs. The devices' keys are their kinds' (part_registry.hpp); with
// the parts of today:
//
//   first dial of the board   a / s  one detent backward / forward
//                             z      press and release its switch
//   second dial               j / k  one detent backward / forward
//                             m      press and release its switch
//   buttons                   1 to 9 press and release the first nine buttons
//   v                         show every display
//   i                         every device's status
//   h or ?                    the keys
//   q, Ctrl-C, Ctrl-D         leave (so does the end of the input)
//
// At a terminal the keys act at once, without Enter and without echo; the
// terminal's mode is restored on every way out, a crash included. Input that
// is not a terminal (a pipe) is read the same way, byte by byte.
#pragma once

#include <string>
#include <termios.h>
#include <vector>

#include "pigsim/board_file.hpp"
#include "pigsim/script.hpp"

namespace pigd::sim {

class KeyMap {
 public:
  enum class Command { kPerform, kStatus, kHelp, kQuit, kNone };
  struct Action {
    std::string device;
    std::string verb;
    std::vector<std::string> args;
  };
  struct Binding {
    Command command = Command::kNone;
    std::vector<Action> actions;  // kPerform
  };

  explicit KeyMap(const DeviceSet& devices);
  Binding lookup(char key) const;
  // One line naming the keys for this board.
  std::string help() const;

 private:
  struct Key {
    char key;
    Action action;
  };
  std::vector<Key> keys_;
  std::vector<Key> every_device_;  // keys that act on every device of a kind
  std::string help_;
};

// Puts a terminal into key-at-a-time mode (no line editing, no echo, no
// signal keys; output processing stays as it is) and restores it when
// destroyed, at exit, and on a fatal signal. Does nothing if `fd` is not a
// terminal.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  termios saved_{};
};

enum class InteractiveEnd { kQuit, kEndOfInput, kProgramEnded, kInterrupted };

// Carries out one key; false when the key means leave.
bool handle_key(char key, const KeyMap& keys, const DeviceSet& devices, RunHost& host);

// Reads keys from `fd` and carries them out until a leave key, the end of the
// input, the program's end or an interruption. Shows the keys first.
InteractiveEnd run_interactive(int fd, const DeviceSet& devices, RunHost& host);

}  // namespace pigd::sim
