// Runs inside the kernel test bed's VM (bench/kernel/run starts it there):
// edges made by gpio-sim pulls, seen once by a small reader of the kernel's
// own line request and once as the reports of pigpiod-cdev, and socket round
// trips to pigpiod-cdev and pigpiod-sim, both in the same VM.
//
//   kernel_events_bench --cdev PATH --sim PATH
//
// The chip and its lines' sysfs folder come from the bed's environment
// (KERNEL_TESTBED_CHIP, KERNEL_TESTBED_CHIP_SYSFS). Prints the figures and
// the GOAL lines bench/run-all gathers.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../goal.h"
#include "median.h"
#include "raw_round_trip.h"
#include "pigsim/wire_commands.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kKernelLine = 20;  // the kernel reader's
constexpr unsigned kDaemonLine = 17;  // pigpiod-cdev's
constexpr int kLatencyEdges = 300;
constexpr int kBurstEdges = 4000;
constexpr int kRoundTrips = 2000;
constexpr int kIdleGiveUpMs = 2000;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "kernel_events_bench: %s\n", why.c_str());
  std::exit(1);
}

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// gpio-sim's pull of one line: the level its input reads while nothing
// drives it, which is how the test bed makes edges.
class SimulatedPull {
 public:
  SimulatedPull(const std::string& sysfs, unsigned line) {
    const std::string path = sysfs + "/sim_gpio" + std::to_string(line) + "/pull";
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) die("cannot open " + path + ": " + std::strerror(errno));
  }
  ~SimulatedPull() { ::close(fd_); }
  void set(unsigned level) {
    const char* text = level ? "pull-up" : "pull-down";
    if (::pwrite(fd_, text, std::strlen(text), 0) < 0) die(std::string("writing a pull: ") + std::strerror(errno));
  }

 private:
  int fd_ = -1;
};

// The kernel's own delivery: one line requested with both edges, its events
// read as they come.
class KernelReader {
 public:
  KernelReader(const std::string& chip_path, unsigned line) {
    const int chip = ::open(chip_path.c_str(), O_RDWR | O_CLOEXEC);
    if (chip < 0) die("cannot open " + chip_path + ": " + std::strerror(errno));
    gpio_v2_line_request request{};
    request.offsets[0] = line;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
    std::snprintf(request.consumer, sizeof request.consumer, "kernel-events-bench");
    if (::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) < 0) die(std::string("requesting the line: ") + std::strerror(errno));
    ::close(chip);
    fd_ = request.fd;
  }
  ~KernelReader() { ::close(fd_); }

  // Up to `most` events; none when `timeout_ms` passes first.
  size_t read(gpio_v2_line_event* events, size_t most, int timeout_ms) {
    pollfd watch{fd_, POLLIN, 0};
    if (::poll(&watch, 1, timeout_ms) <= 0) return 0;
    const ssize_t n = ::read(fd_, events, most * sizeof *events);
    return n > 0 ? size_t(n) / sizeof *events : 0;
  }

  void drain() {
    gpio_v2_line_event events[16];
    while (read(events, 16, 50) > 0) {
    }
  }

 private:
  int fd_ = -1;
};

// A daemon started here, on a free port it names in its first line.
class StartedDaemon {
 public:
  StartedDaemon(const std::string& program, std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) die("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& arg : args) argv.push_back(&arg[0]);
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      std::fprintf(stderr, "kernel_events_bench: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos)
      die(program + " did not start listening (it said '" + line + "')");
    port_ = uint16_t(std::strtoul(line.c_str() + colon + 1, nullptr, 10));
  }
  ~StartedDaemon() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

struct EdgeFigures {
  std::vector<double> latency_us;  // from the pull's write to the edge in hand
  std::vector<double> stamp_us;    // from the pull's write to the kernel's stamp
  double burst_per_second = 0;     // edges delivered per second in a burst
  int burst_lost = 0;              // of the burst's edges
  double made_per_second = 0;      // pulls written per second in the burst
};

// Writes `count` alternating pulls as fast as they go, starting at `first`.
std::thread burst_writer(SimulatedPull& pull, unsigned first, int count, double& made_per_second) {
  return std::thread([&pull, first, count, &made_per_second] {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) pull.set((first + unsigned(i)) & 1);
    made_per_second = count / std::chrono::duration<double>(Clock::now() - start).count();
  });
}

EdgeFigures kernel_delivery(const std::string& chip, const std::string& sysfs) {
  EdgeFigures figures;
  SimulatedPull pull(sysfs, kKernelLine);
  pull.set(0);
  KernelReader reader(chip, kKernelLine);
  reader.drain();
  gpio_v2_line_event events[64];
  unsigned level = 0;
  for (int i = 0; i < kLatencyEdges; ++i) {
    level ^= 1;
    const uint64_t written = monotonic_ns();
    pull.set(level);
    if (reader.read(events, 1, kIdleGiveUpMs) != 1) die("the kernel delivered no edge");
    const uint64_t received = monotonic_ns();
    figures.latency_us.push_back(double(received - written) / 1000);
    figures.stamp_us.push_back((double(events[0].timestamp_ns) - double(written)) / 1000);
  }
  reader.drain();

  const auto start = Clock::now();
  auto last = start;
  std::thread writer = burst_writer(pull, level ^ 1, kBurstEdges, figures.made_per_second);
  // Each pull written is an edge; one its buffer dropped never comes.
  int received = 0;
  while (received < kBurstEdges) {
    const size_t n = reader.read(events, 64, kIdleGiveUpMs);
    if (n == 0) break;
    received += int(n);
    last = Clock::now();
  }
  writer.join();
  figures.burst_lost = kBurstEdges - received;
  figures.burst_per_second = received / std::chrono::duration<double>(last - start).count();
  return figures;
}

// pigpiod-cdev's reports of one watched line, read from a notification
// socket by hand.
class DaemonReports {
 public:
  explicit DaemonReports(uint16_t port) : commands_(port), reports_(port) {
    if (!commands_.ok() || !reports_.ok()) die("cannot connect to pigpiod-cdev");
    const int32_t handle = reports_.command(pigsim::wire::kNoib);
    if (handle < 0) die("NOIB answered " + std::to_string(handle));
    if (commands_.command(pigsim::wire::kModes, kDaemonLine, 0) != 0) die("MODES failed");
    if (commands_.command(pigsim::wire::kNb, uint32_t(handle), 1u << kDaemonLine) != 0) die("NB failed");
  }
  // The next report whose level of the line differs from the last one seen;
  // false when none comes in time.
  bool next_edge(int timeout_ms) {
    pollfd watch{reports_.fd(), POLLIN, 0};
    for (;;) {
      if (::poll(&watch, 1, timeout_ms) <= 0) return false;
      uint8_t report[12];
      if (!reports_.receive(report, sizeof report)) return false;
      uint32_t levels;
      std::memcpy(&levels, report + 8, 4);
      const unsigned level = levels >> kDaemonLine & 1;
      if (level != level_) {
        level_ = level;
        return true;
      }
    }
  }
  hibbench::RawRoundTrip& commands() { return commands_; }

 private:
  hibbench::RawRoundTrip commands_;
  hibbench::RawRoundTrip reports_;
  unsigned level_ = 0;
};

EdgeFigures daemon_delivery(uint16_t port, const std::string& sysfs) {
  EdgeFigures figures;
  SimulatedPull pull(sysfs, kDaemonLine);
  pull.set(0);
  DaemonReports reports(port);
  unsigned level = 0;
  for (int i = 0; i < kLatencyEdges; ++i) {
    level ^= 1;
    const auto written = Clock::now();
    pull.set(level);
    if (!reports.next_edge(kIdleGiveUpMs)) die("pigpiod-cdev reported no edge");
    figures.latency_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - written).count());
  }

  const auto start = Clock::now();
  auto last = start;
  std::thread writer = burst_writer(pull, level ^ 1, kBurstEdges, figures.made_per_second);
  int received = 0;
  while (received < kBurstEdges && reports.next_edge(kIdleGiveUpMs)) {
    ++received;
    last = Clock::now();
  }
  writer.join();
  figures.burst_lost = kBurstEdges - received;
  figures.burst_per_second = received / std::chrono::duration<double>(last - start).count();
  return figures;
}

double median_round_trip_us(hibbench::RawRoundTrip& connection, uint32_t cmd, uint32_t p1) {
  std::vector<double> samples;
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto start = Clock::now();
    if (!connection.round_trip(cmd, p1)) die("a round trip failed");
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return hibbench::median(samples);
}

void print_edges(const char* who, const EdgeFigures& f) {
  std::printf("%-13s edge to delivery: median %7.1f us, 99th %7.1f us  |  burst of %d: %8.0f edges/s delivered "
              "(%8.0f made/s), %d lost\n",
              who, hibbench::median(f.latency_us), percentile(f.latency_us, 0.99), kBurstEdges, f.burst_per_second,
              f.made_per_second, f.burst_lost);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cdev, sim;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cdev") cdev = argv[i + 1];
    else if (option == "--sim") sim = argv[i + 1];
    else die("unknown option " + option);
  }
  const char* chip = std::getenv("KERNEL_TESTBED_CHIP");
  const char* sysfs = std::getenv("KERNEL_TESTBED_CHIP_SYSFS");
  if (cdev.empty() || sim.empty() || !chip || !*chip || !sysfs || !*sysfs)
    die("usage: kernel_events_bench --cdev PATH --sim PATH, in the test bed's VM");
  signal(SIGPIPE, SIG_IGN);

  const EdgeFigures kernel = kernel_delivery(chip, sysfs);
  print_edges("kernel", kernel);
  std::printf("%-13s write to the kernel's stamp: median %.1f us\n", "kernel", hibbench::median(kernel.stamp_us));

  double cdev_tick = 0, cdev_read = 0;
  EdgeFigures daemon;
  {
    StartedDaemon started(cdev, {"-p", "0", "--chip", chip});
    daemon = daemon_delivery(started.port(), sysfs);
    hibbench::RawRoundTrip connection(started.port());
    cdev_tick = median_round_trip_us(connection, pigsim::wire::kTick, 0);
    cdev_read = median_round_trip_us(connection, pigsim::wire::kRead, kDaemonLine);
  }
  print_edges("pigpiod-cdev", daemon);
  std::printf("pigpiod-cdev  against the kernel: %.1fx its median delay, %.2fx its edges per second\n",
              hibbench::median(daemon.latency_us) / hibbench::median(kernel.latency_us),
              daemon.burst_per_second / kernel.burst_per_second);

  double sim_tick = 0, sim_read = 0;
  {
    StartedDaemon started(sim, {"--port", "0", "--no-interactive"});
    hibbench::RawRoundTrip connection(started.port());
    sim_tick = median_round_trip_us(connection, pigsim::wire::kTick, 0);
    sim_read = median_round_trip_us(connection, pigsim::wire::kRead, kDaemonLine);
  }
  std::printf("round trip, median of %d: TICK %.1f us on pigpiod-cdev, %.1f us on pigpiod-sim; "
              "READ %.1f us on pigpiod-cdev, %.1f us on pigpiod-sim\n",
              kRoundTrips, cdev_tick, sim_tick, cdev_read, sim_read);

  // The daemon's figures judged; the kernel's are the measure they stand beside.
  report_goal("vm_cdev_edge_to_report_median", hibbench::median(daemon.latency_us), "<=", 2000, "us");
  report_goal("vm_cdev_burst_reports_vs_edges_made", daemon.burst_per_second / daemon.made_per_second, ">=", 0.9,
              "x");
  report_goal("vm_cdev_burst_lost", daemon.burst_lost, "<=", 0, "edges");
  report_goal("vm_cdev_tick_round_trip_vs_sim", cdev_tick / sim_tick, "<=", 1.5, "x");
  return 0;
}
