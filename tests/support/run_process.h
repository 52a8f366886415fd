// Runs a program as a subprocess with its output captured (a RunningProgram:
// see running_program.h for how it is started and that it dies with the test).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hibtest {

struct ProcessResult {
  int exit_code;   // the exit status, 128 + signal if killed, -1 if it could not start
  std::string out;
  std::string err;
  bool timed_out;  // killed at the timeout
};

// This process's environment as "NAME=VALUE" entries, with `extra` added to
// (or overriding) it.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra);

// argv[0] is looked up in PATH unless it holds a '/'. `extra_env` is added to
// (or overrides) this process's environment.
ProcessResult run_process(std::vector<std::string> argv,
                          std::vector<std::pair<std::string, std::string>> extra_env = {},
                          double timeout_s = 30, const std::string& stdin_text = "");

}  // namespace hibtest
