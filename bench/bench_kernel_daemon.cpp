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
#include <fstream>
#include <string>
#include <vector>

#include "kernel_testbed_run.h"
#include "median.h"
#include "pigsim/board.hpp"
#include "pigcdev/kernel_backend.hpp"
#include "pigcdev/kernel_devices.hpp"
#include "pigd/server.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_report.hpp"
#include "raw_round_trip.h"

namespace {

using hibbench::env;
using hibbench::percentile;

constexpr unsigned kLine = 5;

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

int main(int, char** argv) {
  if (env("KERNEL_TESTBED_CONFIGFS").empty()) return hibbench::run_in_vm(argv[0], "bench_kernel_daemon");

  pigd::cdev::KernelDevices devices;
  std::string error;
  if (!pigd::cdev::open_kernel_devices(env("KERNEL_TESTBED_CHIP"), 0, devices, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pigd::cdev::KernelBackend backend(std::move(devices));
  pigd::Server server(backend, "127.0.0.1", 0);
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  hibbench::RawRoundTrip commands(server.port());
  hibbench::RawRoundTrip reports(server.port());
  const int32_t handle = reports.command(pigd::wire::kNoib);
  if (!commands.ok() || handle < 0 || commands.command(pigd::wire::kNb, uint32_t(handle), 1u << kLine) != 0) {
    std::fprintf(stderr, "no notification handle\n");
    return 1;
  }
  FILE* pull = std::fopen(hibbench::sim_pull_path(kLine).c_str(), "w");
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
  uint8_t report[pigd::wire::kReportBytes];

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
    const uint32_t level = pigd::wire::decode_report(report).level;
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
  pigd::sim::Board board;
  pigd::Server sim(board, "127.0.0.1", 0);
  hibbench::RawRoundTrip sim_commands(sim.port());
  const double sim_tick = sim_commands.median_tick_us(2000);
  std::printf("TICK round trip in the VM: kernel backend median %.0f us, simulated board median %.0f us\n",
              kernel_tick, sim_tick);
  return 0;
}
