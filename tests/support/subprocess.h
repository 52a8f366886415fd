// A program running beside the test: its output gathered as it comes, and
// signals sent to it while it runs.
//
// The child leads a process group of its own and is sent SIGKILL by the
// kernel when the thread that started it ends (a test that crashes or is
// killed at ctest's timeout leaves no simulator or demo behind), so start and
// wait for it on one thread. Whatever is left of its group when the object
// goes is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hibtest {

class Subprocess {
 public:
  // argv[0] is looked up in PATH unless it holds a '/'. `extra_env` is added
  // to (or overrides) this process's environment. Signals start at their
  // defaults, none blocked.
  Subprocess(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& extra_env = {},
             const std::string& stdin_text = "");
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool started() const { return pid_ > 0; }
  // Why it did not start.
  const std::string& start_error() const { return start_error_; }
  pid_t pid() const { return pid_; }

  // Sends the signal to the program alone, or to its whole group.
  void signal(int signal_number) const;
  void signal_group(int signal_number) const;

  // Gathers output until `done` holds for what the program wrote so far (its
  // standard output, its standard error), the output ends, or the time runs
  // out. Returns whether `done` held.
  bool read_until(const std::function<bool(const std::string& out, const std::string& err)>& done, double timeout_s);
  // Until standard output holds `text`.
  bool read_until_output(const std::string& text, double timeout_s);
  // Reads what it has written so far, without waiting.
  void drain();

  // Gathers output until the program has ended; returns whether it ended
  // within the time (else it is still running).
  bool wait(double timeout_s);
  // Kills its group and reaps it.
  void kill();

  bool ended() const { return ended_; }
  // The exit status, or 128 + the signal that ended it; -1 while it runs.
  int exit_code() const { return exit_code_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is ready within the time; false once both outputs are closed.
  bool pump(int timeout_ms);
  bool reap(bool block);

  pid_t pid_ = -1;
  std::string start_error_;
  int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
  std::string stdin_text_;
  size_t stdin_written_ = 0;
  std::string out_, err_;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace hibtest
