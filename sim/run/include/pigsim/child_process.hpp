// A program run under the simulator: started in its own process group with
// its standard output and error in pipes, watched without blocking, and
// stopped politely first (SIGTERM to its group), then firmly (SIGKILL).
// It never outlives us: it gets SIGKILL when the thread that started it ends
// (the kernel's parent-death signal, so even when we are killed outright),
// and its whole group gets SIGKILL from a guardian process of ours when the
// object goes or we die (by any signal), and at once when we crash.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace pigd::sim {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // a program still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Where its standard input comes from: ours, /dev/null, or a pipe whose
  // write end take_stdin() gives.
  enum class Input { kShared, kNull, kPipe };

  // Starts argv[0] (looked up in PATH when it has no '/') with `environment`
  // ("NAME=VALUE" entries) and its standard output and error on pipes.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, Input input,
             std::string& error);
  // With `null_input` its standard input is /dev/null, else it shares ours.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool null_input,
             std::string& error) {
    return start(argv, environment, null_input ? Input::kNull : Input::kShared, error);
  }

  // Read ends of its standard output and error; the caller closes them.
  int take_stdout();
  int take_stderr();
  // The write end of its standard input (Input::kPipe), non-blocking.
  int take_stdin();

  pid_t pid() const { return pid_; }
  // Reaps it if it has ended, without waiting. True once it has ended.
  bool poll_ended();
  bool ended() const { return ended_; }
  // Its wait status, once it has ended.
  int status() const { return status_; }

  // Sends SIGTERM to its process group and waits up to `grace_s` seconds,
  // then SIGKILL. True if it ended before SIGKILL was needed.
  bool stop(double grace_s);
  // Sends `signal_number` to whatever is left of its process group.
  void signal_group(int signal_number);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  int stdin_fd_ = -1;
  pid_t guardian_ = -1;  // see start_guardian
  int guard_fd_ = -1;

  void start_guardian(pid_t group);
};

// The current environment with PIGPIO_ADDR and PIGPIO_PORT set as given.
std::vector<std::string> environment_with_daemon(const std::string& address, unsigned port);

// "exit status 3", "killed by signal 9 (Killed)".
std::string describe_wait_status(int status);
// "ended with exit status 3", "was killed by signal 11 (Segmentation fault)".
std::string describe_program_end(int status);
// A shell's number for it: the exit status, or 128 + the signal.
int exit_code_of(int status);

}  // namespace pigd::sim
