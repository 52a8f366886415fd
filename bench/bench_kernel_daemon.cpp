// pigpiod-cdev's backend inside the kernel test bed's VM, served over
// loopback by the protocol's server as the daemon serves it, against the
// kernel's own delivery (bench_kernel_edges) and the simulator:
//   - edge to report: a gpio-sim pull written, to the report's arrival on a
//     notification connection (NOIB), one edge at a time;
//   - reports a second while pulls are written as fast as they go;
//   - a TICK round trip to the kernel's backend and to the simulated board.
// It starts a VM for itself when run on the host, and says it skipped where
// the bed cannot run.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "median.h"
#include "pigsim/board.hpp"
#include "pigsim/kernel_backend.hpp"
#include "pigsim/kernel_devices.hpp"
#include "pigsim/server.hpp"
#include "pigsim/wire_commands.hpp"
#include "raw_round_trip.h"

namespace {

constexpr unsigned kLine = 5;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string read_line(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  return text;
}

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

int run_in_vm(const char* self) {
  const std::string in_vm = std::string(HIBRIX_SOURCE_DIR) + "/tests/kernel/in-vm";
  const pid_t child = fork();
  if (child == 0) {
    execl(in_vm.c_str(), in_vm.c_str(), self, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code == 77) {
    std::printf("bench_kernel_daemon: skipped (the kernel test bed cannot run here)\n");
    return 0;
  }
  return code;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int, char** argv) {
  if (env("KERNEL_TESTBED_CONFIGFS").empty()) return run_in_vm(argv[0]);

  pigsim::KernelDevices devices;
  std::string error;
  if (!pigsim::open_kernel_devices(env("KERNEL_TESTBED_CHIP"), devices, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pigsim::KernelBackend backend(std::move(devices));
  pigsim::Server server(backend, "127.0.0.1", 0);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  hibbench::RawRoundTrip commands(server.port());
  hibbench::RawRoundTrip reports(server.port());
  const int32_t handle = reports.command(pigsim::wire::kNoib);
  if (!commands.ok() || handle < 0 || commands.command(pigsim::wire::kNb, uint32_t(handle), 1u << kLine) != 0) {
    std::fprintf(stderr, "no notification handle\n");
    return 1;
  }
  const std::string configfs = env("KERNEL_TESTBED_CONFIGFS");
  const std::string pull_path = "/sys/devices/platform/" + read_line(configfs + "/dev_name") + "/" +
                                read_line(configfs + "/gpio-bank0/chip_name") + "/sim_gpio" +
                                std::to_string(kLine) + "/pull";
  FILE* pull = std::fopen(pull_path.c_str(), "w");
  if (!pull) {
    std::perror("pull");
    return 1;
  }
  bool up = true;
  auto toggle = [&] {
    std::fputs(up ? "pull-up\n" : "pull-down\n", pull);
    std::fflush(pull);
    up = !up;
  };
  uint8_t report[12];

  // One edge at a time, to its report.
  const int edges = 300;
  std::vector<double> to_report_us;
  for (int i = 0; i < edges; ++i) {
    const uint64_t written = now_ns();
    toggle();
    if (!reports.receive(report, sizeof report)) return 1;
    to_report_us.push_back(double(now_ns() - written) / 1e3);
  }
  std::printf("daemon edge, pull written to the report's arrival: median %.0f us, p90 %.0f us, max %.0f us (%d edges)\n",
              percentile(to_report_us, 0.5), percentile(to_report_us, 0.9), percentile(to_report_us, 1.0), edges);

  // As fast as the writes go, for a second; the reports are counted as they
  // come, until the last write's level arrives.
  long writes = 0;
  const uint64_t start = now_ns();
  while (now_ns() - start < 1000000000ull) {
    toggle();
    ++writes;
  }
  const double seconds = double(now_ns() - start) / 1e9;
  const uint32_t last_level = up ? 0 : 1u << kLine;
  long delivered = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  timeval wait{0, 200000};
  setsockopt(reports.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  while (std::chrono::steady_clock::now() < give_up) {
    if (!reports.receive(report, sizeof report)) continue;
    ++delivered;
    uint32_t level;
    std::memcpy(&level, report + 8, 4);
    if ((level & (1u << kLine)) == last_level && delivered >= 2) {
      // Reports still coming for the same level would be the kernel's merges.
      timeval quiet{0, 100000};
      setsockopt(reports.fd(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
      while (reports.receive(report, sizeof report)) ++delivered;
      break;
    }
  }
  std::printf("daemon edges at full speed: %.0f writes/s, %.0f reports/s delivered (compare bench_kernel_edges' events/s)\n",
              double(writes) / seconds, double(delivered) / seconds);
  std::fclose(pull);

  const double kernel_tick = commands.median_tick_us(2000);
  pigsim::Board board;
  pigsim::Server sim(board, "127.0.0.1", 0);
  hibbench::RawRoundTrip sim_commands(sim.port());
  const double sim_tick = sim_commands.median_tick_us(2000);
  std::printf("TICK round trip in the VM: kernel backend median %.0f us, simulated board median %.0f us\n",
              kernel_tick, sim_tick);
  return 0;
}
