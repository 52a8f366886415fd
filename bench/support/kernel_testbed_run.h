// What the benchmarks that run inside the kernel test bed's VM share: the
// bed's environment, the gpio-sim pull of a line, starting the VM for
// themselves and the percentiles they print. HIBRIX_SOURCE_DIR is the tree's
// top, defined by the benchmark's target.
#pragma once

#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace hibbench {

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string read_line(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  return text;
}

// The file whose "pull-up"/"pull-down" drives the bed's simulated chip's `line`.
inline std::string sim_pull_path(unsigned line) {
  const std::string configfs = env("KERNEL_TESTBED_CONFIGFS");
  return "/sys/devices/platform/" + read_line(configfs + "/dev_name") + "/" +
         read_line(configfs + "/gpio-bank0/chip_name") + "/sim_gpio" + std::to_string(line) + "/pull";
}

// Runs this program again inside the VM, by its full path, so that the VM
// shares its folder wherever the build is; 77 from the bed is a skip, which
// `program` says.
inline int run_in_vm(const char* self, const char* program) {
  const std::string in_vm = std::string(HIBRIX_SOURCE_DIR) + "/tests/kernel/in-vm";
  char* const resolved = ::realpath("/proc/self/exe", nullptr);
  const std::string path = resolved ? resolved : self;
  std::free(resolved);
  const pid_t child = fork();
  if (child == 0) {
    execl(in_vm.c_str(), in_vm.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 77) {
    std::printf("%s: skipped (the kernel test bed cannot run here)\n", program);
    return 0;
  }
  return code;
}

inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * double(values.size())))];
}

}  // namespace hibbench
