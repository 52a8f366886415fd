/*
 * Runs a program to its end and returns what it printed with how it ended. The environment is
 * built first, then a RunningProgram does the work, and a timeout turns into a kill of the process
 * group.
 */
#include "run_process.h"

#include <signal.h>

#include "pigsim/child_process.hpp"
#include "running_program.h"

extern char** environ;

namespace hibtest {

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // For "A=b=c" the name is "A": only the first '=' separates.
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [key, value] : extra) overridden = overridden || key == name;
    if (!overridden) env.push_back(entry);
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

ProcessResult run_process(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> extra_env,
                          double timeout_s, const std::string& stdin_text) {
  ProcessResult result{-1, "", "", false};
  RunningProgram program(argv, merged_environment(extra_env), stdin_text);
  if (!program.started()) {
    result.err = "run_process: " + program.start_error();
    return result;
  }
  if (!program.wait_finished(timeout_s)) {
    result.timed_out = true;
    program.kill_all();
    // The killed program still has to be reaped and its pipes drained, so that the output before
    // the timeout is kept.
    program.wait_finished(10);
  }
  result.out = program.out();
  result.err = program.err();
  if (!program.running()) result.exit_code = pigd::sim::exit_code_of(program.status());
  return result;
}

}  // namespace hibtest
