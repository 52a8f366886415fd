#include "run_process.h"

#include "subprocess.h"

namespace hibtest {

ProcessResult run_process(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> extra_env,
                          double timeout_s, const std::string& stdin_text) {
  Subprocess process(std::move(argv), extra_env, stdin_text);
  if (!process.started()) return {-1, "", "run_process: " + process.start_error(), false};
  const bool ended = process.wait(timeout_s);
  if (!ended) process.kill();
  return {process.exit_code(), process.out(), process.err(), !ended};
}

}  // namespace hibtest
