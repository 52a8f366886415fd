// A program running beside a test, its standard output and error gathered as
// they come and, when given, a text fed to its standard input (else it reads
// /dev/null), which then ends, or with `hold_input` stays open until
// end_input(); killed and reaped when the object goes. The one way the suites
// run programs: run_process() and the fault suite's programs use it.
//
// It leads a process group of its own and is sent SIGKILL by the kernel when
// the thread that started it ends, so a test that crashes or is killed at
// ctest's timeout leaves no simulator or demo behind: start and wait for it
// on one thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pigsim/child_process.hpp"

namespace hibtest {

class RunningProgram {
 public:
  // `environment` holds "NAME=VALUE" entries: the program's whole environment.
  RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& stdin_text = "", bool hold_input = false);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return started_; }
  // Why it did not start.
  const std::string& start_error() const { return start_error_; }
  pid_t pid() const { return child_.pid(); }
  void signal(int number);
  // Its standard input ends once the text is written (at once if it is).
  void end_input() { input_ended_ = true; }
  // SIGKILL to it and everything it started in its process group.
  void kill_all();
  bool running();
  // Its wait status, once it has ended.
  int status() const { return child_.status(); }
  // Its exit status or 128 + the signal that ended it, once it has ended; -1 until then.
  int exit_code() const { return child_.ended() ? pigd::sim::exit_code_of(child_.status()) : -1; }
  bool wait_ended(double timeout_s);
  // Waits until it has ended and its output is all read.
  bool wait_finished(double timeout_s);

  std::string out() const;
  std::string err() const;
  bool wait_for_output(const std::string& text, double timeout_s = 10) const;
  // Waits until standard output has not grown for `quiet_s`.
  bool wait_quiet(double quiet_s, double timeout_s) const;
  // The processor time it has used so far, user and system, in seconds.
  double cpu_seconds() const;

 private:
  void gather(int out_fd, int err_fd, int in_fd);

  pigd::sim::ChildProcess child_;
  bool started_ = false;
  std::string start_error_;
  std::string stdin_text_;
  mutable std::mutex mutex_;
  std::mutex child_mutex_;
  std::string out_, err_;
  bool output_done_ = false;
  std::atomic<bool> stop_reading_{false};
  std::atomic<bool> input_ended_{true};
  std::thread reader_;
};

}  // namespace hibtest
