/*
 * Turns single key presses at a terminal into device actions while a simulated run goes on. A
 * KeyMap built from the board's devices translates each byte, handle_key carries the result out
 * through the RunHost, and run_interactive waits, reads and dispatches until a quit key, the end
 * of input, a stop signal or the program's end. During that loop a RawTerminal keeps the terminal
 * in raw mode; its settings are also held in globals, so that exit() and fatal signals can put
 * them back where no destructor runs.
 */
#include "pigsim/interactive.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "pigsim/part_registry.hpp"

namespace pigd::sim {

// ---- keys -----------------------------------------------------------------

namespace {

std::string key_text(char key) { return std::string(1, key); }

}  // namespace

KeyMap::KeyMap(const DeviceSet& devices) {
  // The registry gives each kind's keys: the n-th device of a kind takes the
  // kind's n-th key set; a kind's every-device key acts on all its devices.
  std::map<std::string, size_t> placed;
  std::vector<const PartKind*> every_device_kinds;
  std::string help = "keys:";
  for (const DeviceSet::Entry& entry : devices.entries()) {
    const PartKind* kind = part_registry().find(entry.kind);
    if (!kind) continue;
    // Counted from 0 per kind, in board order. With two key sets, the third device of a kind has n
    // = 2 and gets no keys of its own, yet the every-device key below still reaches it.
    const size_t n = placed[kind->kind]++;
    if (n < kind->key_sets.size()) {
      const PartKeySet& set = kind->key_sets[n];
      for (const PartKey& key : set.keys) keys_.push_back({key.key, {entry.name, key.verb, key.args}});
      help += " " + entry.name + " " + set.help + ";";
    }
    if (kind->every_device_key.key == 0) continue;
    // One help entry per kind, however many of its devices the key acts on.
    if (std::find(every_device_kinds.begin(), every_device_kinds.end(), kind) == every_device_kinds.end())
      every_device_kinds.push_back(kind);
    every_device_.push_back({kind->every_device_key.key,
                             {entry.name, kind->every_device_key.verb, kind->every_device_key.args}});
  }
  for (const PartKind* kind : every_device_kinds)
    help += " " + key_text(kind->every_device_key.key) + " " + kind->every_device_help + ";";
  help += " i status; h help; q quit";
  help_ = help;
}

// Device keys win over every-device keys, and both over the built-in ones, so a part that claims
// 'i' hides the status key. A device key yields one action, the first match; an every-device key
// gathers one action per device.
KeyMap::Binding KeyMap::lookup(char key) const {
  Binding binding;
  for (const Key& k : keys_) {
    if (k.key == key) {
      binding.command = Command::kPerform;
      binding.actions.push_back(k.action);
      return binding;
    }
  }
  for (const Key& k : every_device_) {
    if (k.key != key) continue;
    binding.command = Command::kPerform;
    binding.actions.push_back(k.action);
  }
  if (binding.command == Command::kPerform) return binding;
  switch (key) {
    case 'i':
      binding.command = Command::kStatus;
      break;
    case 'h':
    case '?':
      binding.command = Command::kHelp;
      break;
    case 'q':
    case 'Q':
    case 3:  // Ctrl-C: the terminal sends it as a key while signal keys are off
    case 4:  // Ctrl-D
      binding.command = Command::kQuit;
      break;
    default:
      break;
  }
  return binding;
}

std::string KeyMap::help() const { return help_; }

// ---- the terminal ------------------------------------------------------------

namespace {

// The terminal to restore on the ways out that run no destructor. Written
// only while no fatal-signal handler can run yet or any more.
std::atomic<int> g_raw_fd{-1};
termios g_raw_saved{};

void restore_saved_terminal() {
  // The exchange lets only one caller restore: a later call gets -1 and leaves the terminal alone.
  const int fd = g_raw_fd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_raw_saved);
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction g_previous_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];

// The signal is blocked while its handler runs, so the raised one stays pending until the return
// and then ends the process by the default action, with the usual signal status.
extern "C" void restore_and_reraise(int signal_number) {
  restore_saved_terminal();  // tcsetattr is async-signal-safe
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_fatal_handlers() {
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    sigaction(kFatalSignals[i], &action, &g_previous_fatal[i]);
  }
}

void remove_fatal_handlers() {
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  }
}

}  // namespace

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return;
  termios raw = saved_;
  // Without ICANON keys arrive unbuffered by line, and without ISIG Ctrl-C comes as byte 3. Output
  // flags stay as they are, so "\n" still returns the carriage.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Filled before g_raw_fd is set, since a descriptor of 0 or more tells restore_saved_terminal
  // that these settings are valid.
  g_raw_saved = saved_;
  g_raw_fd = fd;
  // A static, so that a further RawTerminal does not register the function again.
  static const bool at_exit_registered = std::atexit(restore_saved_terminal) == 0;
  (void)at_exit_registered;
  // Installed before the switch to raw mode, so that a crash right after it still restores the
  // terminal.
  install_fatal_handlers();
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    remove_fatal_handlers();
    g_raw_fd = -1;
    return;
  }
  active_ = true;
}

RawTerminal::~RawTerminal() {
  // Input that is no terminal, such as a pipe, was never changed and has nothing to restore.
  if (!active_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  g_raw_fd = -1;
  remove_fatal_handlers();
}

// ---- the loop ----------------------------------------------------------------

bool handle_key(char key, const KeyMap& keys, const DeviceSet& devices, RunHost& host) {
  const KeyMap::Binding binding = keys.lookup(key);
  switch (binding.command) {
    case KeyMap::Command::kPerform:
      for (const KeyMap::Action& action : binding.actions) {
        const DeviceSet::Entry* entry = devices.find(action.device);
        if (!entry) continue;
        // An empty string means success; a failure is reported and the remaining actions still
        // run.
        const std::string why = host.perform(*entry->device, action.verb, action.args);
        if (!why.empty()) host.write_note(action.device + " " + action.verb + ": " + why, true);
      }
      return true;
    case KeyMap::Command::kStatus:
      for (const DeviceSet::Entry& entry : devices.entries()) {
        host.write_line(entry.name + ": " + entry.device->status());
      }
      return true;
    case KeyMap::Command::kHelp:
      host.write_note(keys.help(), true);
      return true;
    case KeyMap::Command::kQuit:
      return false;
    case KeyMap::Command::kNone:
      // Printable keys get a word back; escape sequences and other control
      // bytes (arrow keys, Enter) are passed over quietly.
      if (key > ' ' && key < 127) host.write_note("key '" + key_text(key) + "' does nothing here; h shows the keys", true);
      return true;
  }
  return true;
}

InteractiveEnd run_interactive(int fd, const DeviceSet& devices, RunHost& host) {
  const KeyMap keys(devices);
  RawTerminal terminal(fd);
  host.write_note(keys.help());
  bool end_of_input = false;
  auto key_waiting = [&] {
    pollfd p{fd, POLLIN, 0};
    // The zero timeout keeps this from blocking, because wait_until has to look for stop signals
    // and the program's end between calls. A hangup counts as ready too, and the read then finds
    // the end.
    return ::poll(&p, 1, 0) > 0;
  };
  for (;;) {
    const RunHost::Wait wait = host.wait_until(UINT64_MAX, key_waiting);
    if (wait == RunHost::Wait::kProgramEnded) return InteractiveEnd::kProgramEnded;
    if (wait == RunHost::Wait::kInterrupted) return InteractiveEnd::kInterrupted;
    char buffer[64];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) {
      end_of_input = true;
      break;
    }
    for (ssize_t i = 0; i < count; ++i) {
      // Quitting drops the keys left in the buffer, and the return restores the terminal through
      // RawTerminal's destructor.
      if (!handle_key(buffer[i], keys, devices, host)) return InteractiveEnd::kQuit;
    }
  }
  return end_of_input ? InteractiveEnd::kEndOfInput : InteractiveEnd::kQuit;
}

}  // namespace pigd::sim
