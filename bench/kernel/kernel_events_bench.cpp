// Runs inside the kernel test bed's VM (bench/kernel/run starts it there):
// edges made by gpio-sim pulls, seen by a small reader of the kernel's own
// line request (line 20) and as the reports of pigpiod-cdev (line 17), and
// socket round trips to pigpiod-cdev and pigpiod-sim, all in the same VM.
// Both sinks and both daemons are open for the whole run, measured in turns
// in rounds: single edges, paced pulls, free-running pulls, round trips.
//
//   kernel_events_bench --cdev PATH --sim PATH [--realtime] [--verbose]
//
// --realtime runs pigpiod-cdev with --realtime; --verbose adds a line per
// block of each round. The chip and its lines' sysfs folder come from the
// bed's environment (KERNEL_TESTBED_CHIP, KERNEL_TESTBED_CHIP_SYSFS). Prints
// the totals over the rounds and the GOAL lines bench/run-all gathers.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../goal.h"
#include "median.h"
#include "raw_round_trip.h"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_report.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kKernelLine = 20;  // the kernel reader's
constexpr unsigned kDaemonLine = 17;  // pigpiod-cdev's
// Each figure's total over the rounds (each round takes its share).
constexpr int kRounds = 8;
constexpr int kLatencyEdges = 320;
constexpr int kBurstEdges = 4000;
// Far below the tens of thousands a second the kernel takes here.
constexpr double kPacedPerSecond = 1000;
constexpr int kRoundTrips = 2000;
constexpr int kIdleGiveUpMs = 2000;
// How long a reader waits before an edge comes (or a client before a round
// trip): long enough for the guest's processors to go idle.
constexpr auto kReaderAsleep = std::chrono::milliseconds(2);

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "kernel_events_bench: %s\n", why.c_str());
  std::exit(1);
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

// Where edges arrive: the kernel's line request, where each event is an
// edge (its level, read after the edge, may already be the next one's), or
// the daemon's reports, where each change of level is one.
class EdgeSink {
 public:
  virtual ~EdgeSink() = default;
  // Waits for the next change of the line's level; false when none comes in time.
  virtual bool next_edge(int timeout_ms) = 0;
  // When the kernel stamped that edge, in microseconds of this clock.
  virtual double last_stamp_us() const = 0;
};

double us_of(Clock::time_point at) { return std::chrono::duration<double, std::micro>(at.time_since_epoch()).count(); }
double now_us() { return us_of(Clock::now()); }

// A block of pulls and what came of them; blocks add up.
struct Burst {
  int made = 0;             // pulls written
  double writing_s = 0;     // from the first pull to the last
  int received = 0;         // level changes received
  double receiving_s = 0;   // from the first pull to the last change received
  int lost() const { return made - received; }
  double made_per_second() const { return writing_s > 0 ? made / writing_s : 0; }
  double delivered_per_second() const { return receiving_s > 0 ? received / receiving_s : 0; }
  void add(const Burst& other) {
    made += other.made;
    writing_s += other.writing_s;
    received += other.received;
    receiving_s += other.receiving_s;
  }
};

struct EdgeFigures {
  // From the pull's write to the edge in hand of a reader already waiting for
  // it, as a client's reading thread waits: the figure judged.
  std::vector<double> latency_us;
  // The same, read by the thread that wrote the pull right after the write:
  // the kernel's event is then often there before the read, with no wake-up.
  std::vector<double> same_thread_us;
  // Of the waiting reader's edges: from the pull's write to the kernel's
  // stamp of the edge, and from that stamp to the edge in hand.
  std::vector<double> write_to_stamp_us, stamp_to_reader_us;
  Burst free_running;              // pulls written as fast as they go
  Burst paced;                     // pulls written at a set rate
};

// A gpio-sim line, the level its pull was last set to, and where its edges
// arrive.
struct BenchedLine {
  const char* who;
  SimulatedPull& pull;
  EdgeSink& sink;
  unsigned level = 0;
};

// `count` alternating pulls from the line's level, as fast as they go
// (per_second 0) or one every 1/per_second s; a writer fallen behind skips
// ahead instead of catching up in a rush, and no two paced pulls come closer
// than half a step, so that the kernel's delivery alone decides what is lost.
// An even count leaves the line where it was.
Burst burst(BenchedLine& line, int count, double per_second) {
  Burst result;
  result.made = count;
  std::thread writer([&] {
    const auto start = Clock::now();
    const auto step = per_second > 0 ? std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(1.0 / per_second))
                                     : Clock::duration::zero();
    auto due = start;
    auto last = start - step;
    for (int i = 0; i < count; ++i) {
      if (per_second > 0) {
        due = std::max(due + step, last + step / 2);
        const auto now = Clock::now();
        if (due > now) std::this_thread::sleep_until(due);
        else if (now - due > step) due = now;
      }
      line.pull.set(line.level ^ ((unsigned(i) & 1) ^ 1));
      last = Clock::now();
    }
    result.writing_s = std::chrono::duration<double>(last - start).count();
  });
  const auto start = Clock::now();
  auto last = start;
  while (result.received < count && line.sink.next_edge(kIdleGiveUpMs)) {
    ++result.received;
    last = Clock::now();
  }
  writer.join();
  line.level ^= unsigned(count) & 1;
  result.receiving_s = std::chrono::duration<double>(last - start).count();
  // What the kernel made of the last pulls (an event that was two edges, or
  // one too many) is settled before the next block.
  while (line.sink.next_edge(200)) {
  }
  return result;
}

void single_edges_same_thread(BenchedLine& line, int count, EdgeFigures& figures) {
  for (int i = 0; i < count; ++i) {
    line.level ^= 1;
    const auto written = Clock::now();
    line.pull.set(line.level);
    if (!line.sink.next_edge(kIdleGiveUpMs)) die(std::string("no edge came to ") + line.who);
    figures.same_thread_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - written).count());
  }
}

// Each pull is written by another thread a while after this one has begun
// to wait for the edge, so that the edge finds its reader asleep, as a
// client's reading thread (and the daemon's own edge thread) is.
void single_edges_to_waiting_reader(BenchedLine& line, int count, EdgeFigures& figures) {
  std::mutex mutex;
  std::condition_variable changed;
  int asked = 0;  // edges the reader is waiting for
  Clock::time_point written;
  std::thread writer([&] {
    for (int i = 0; i < count; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return asked > i; });
      }
      std::this_thread::sleep_for(kReaderAsleep);
      std::lock_guard<std::mutex> lock(mutex);
      line.level ^= 1;
      written = Clock::now();
      line.pull.set(line.level);
    }
  });
  for (int i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++asked;
    }
    changed.notify_one();
    const bool came = line.sink.next_edge(kIdleGiveUpMs);
    const auto arrived = Clock::now();
    if (!came) die(std::string("no edge came to ") + line.who);
    std::lock_guard<std::mutex> lock(mutex);
    figures.latency_us.push_back(std::chrono::duration<double, std::micro>(arrived - written).count());
    const double stamp_us = line.sink.last_stamp_us();
    figures.write_to_stamp_us.push_back(stamp_us - us_of(written));
    figures.stamp_to_reader_us.push_back(us_of(arrived) - stamp_us);
  }
  writer.join();
}

class KernelSink : public EdgeSink {
 public:
  KernelSink(const std::string& chip, unsigned line) : reader_(chip, line) { reader_.drain(); }
  bool next_edge(int timeout_ms) override {
    if (next_ == count_) {
      count_ = reader_.read(events_, 64, timeout_ms);
      next_ = 0;
      if (count_ == 0) return false;
    }
    last_stamp_us_ = double(events_[next_].timestamp_ns) / 1000.0;
    ++next_;
    return true;
  }
  double last_stamp_us() const override { return last_stamp_us_; }

 private:
  KernelReader reader_;
  double last_stamp_us_ = 0;
  gpio_v2_line_event events_[64];
  size_t count_ = 0, next_ = 0;
};

// pigpiod-cdev's reports of one watched line, read from a notification
// socket by hand.
class DaemonSink : public EdgeSink {
 public:
  explicit DaemonSink(uint16_t port) : commands_(port), reports_(port) {
    if (!commands_.ok() || !reports_.ok()) die("cannot connect to pigpiod-cdev");
    const int32_t handle = reports_.command(pigd::wire::kNoib);
    if (handle < 0) die("NOIB answered " + std::to_string(handle));
    if (commands_.command(pigd::wire::kModes, kDaemonLine, 0) != 0) die("MODES failed");
    if (commands_.command(pigd::wire::kNb, uint32_t(handle), 1u << kDaemonLine) != 0) die("NB failed");
    calibrate();
  }
  // The daemon's ticks on this clock: from the TICK round trip that took
  // least, whose answer was read halfway through it (within half of it).
  void calibrate() {
    double best = 1e18;
    for (int i = 0; i < 200; ++i) {
      const double before = now_us();
      const uint32_t tick = uint32_t(commands_.command(pigd::wire::kTick));
      const double after = now_us();
      if (after - before < best) {
        best = after - before;
        tick_offset_us_ = (before + after) / 2 - double(tick);
        calibrated_within_us_ = best / 2;
      }
    }
  }
  double calibrated_within_us() const { return calibrated_within_us_; }
  double last_stamp_us() const override {
    // The tick is 32 bits of microseconds: the stamp is the one nearest now.
    const double now = now_us();
    double stamp = tick_offset_us_ + double(last_tick_);
    const double wrap = 4294967296.0;
    while (stamp < now - wrap / 2) stamp += wrap;
    while (stamp > now + wrap / 2) stamp -= wrap;
    return stamp;
  }
  // Reads what has come, up to 64 reports at once, as the kernel's reader does.
  bool next_edge(int timeout_ms) override {
    pollfd watch{reports_.fd(), POLLIN, 0};
    for (;;) {
      while (next_ + kReport <= held_) {
        const pigd::wire::Report report = pigd::wire::decode_report(buffer_ + next_);
        next_ += kReport;
        const unsigned level = report.level >> kDaemonLine & 1;
        if (level != level_) {
          level_ = level;
          last_tick_ = report.tick;
          return true;
        }
      }
      std::memmove(buffer_, buffer_ + next_, held_ - next_);
      held_ -= next_;
      next_ = 0;
      if (::poll(&watch, 1, timeout_ms) <= 0) return false;
      const ssize_t n = ::recv(reports_.fd(), buffer_ + held_, sizeof buffer_ - held_, 0);
      if (n <= 0) return false;
      held_ += size_t(n);
    }
  }

 private:
  static constexpr size_t kReport = pigd::wire::kReportBytes;
  hibbench::RawRoundTrip commands_;
  hibbench::RawRoundTrip reports_;
  unsigned level_ = 0;
  uint32_t last_tick_ = 0;
  double tick_offset_us_ = 0, calibrated_within_us_ = 0;
  uint8_t buffer_[64 * kReport];
  size_t held_ = 0, next_ = 0;
};

// `count` timed round trips of `cmd`, added to `samples`.
// `idle_before` apart when not zero, so that each trip finds both ends
// asleep, as an edge after a quiet while finds the readers.
void time_round_trips(hibbench::RawRoundTrip& connection, uint32_t cmd, uint32_t p1, int count,
                      std::vector<double>& samples, Clock::duration idle_before = Clock::duration::zero()) {
  for (int i = 0; i < count; ++i) {
    if (idle_before > Clock::duration::zero()) std::this_thread::sleep_for(idle_before);
    const auto start = Clock::now();
    if (!connection.round_trip(cmd, p1)) die("a round trip failed");
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
}

// Untimed first: the emulator translates a program's code when it first runs.
void warm_up(hibbench::RawRoundTrip& connection) {
  for (int i = 0; i < kRoundTrips / 10; ++i)
    if (!connection.round_trip(pigd::wire::kTick, 0)) die("a round trip failed");
}

struct RoundTrips {
  std::vector<double> cdev_tick, sim_tick, cdev_read, sim_read;
  std::vector<double> cdev_tick_after_idle;  // each after kReaderAsleep
};

void print_edges(const char* who, const EdgeFigures& f) {
  std::printf("%-13s edge to delivery: median %7.1f us, 99th %7.1f us (%zu edges, to a waiting reader)\n", who,
              hibbench::median(f.latency_us), percentile(f.latency_us, 0.99), f.latency_us.size());
  std::printf("%-13s edge to delivery: median %7.1f us, 99th %7.1f us (%zu edges, read by the writing thread)\n",
              who, hibbench::median(f.same_thread_us), percentile(f.same_thread_us, 0.99), f.same_thread_us.size());
  std::printf("%-13s   of which from the pull's write to the kernel's stamp %.1f us, from the stamp to the "
              "reader %.1f us (medians)\n",
              who, hibbench::median(f.write_to_stamp_us), hibbench::median(f.stamp_to_reader_us));
  for (const auto& [name, b] : {std::make_pair("free-running", f.free_running), std::make_pair("paced", f.paced)})
    std::printf("%-13s %d edges %-12s: %8.0f made/s, %8.0f delivered/s, %d lost\n", who, b.made, name,
                b.made_per_second(), b.delivered_per_second(), b.lost());
}

struct Options {
  std::string cdev, sim;
  bool realtime = false;  // the daemon run with --realtime
  bool verbose = false;   // a line per block of each round
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--realtime") o.realtime = true;
    else if (option == "--verbose") o.verbose = true;
    else if (i + 1 < argc && option == "--cdev") o.cdev = argv[++i];
    else if (i + 1 < argc && option == "--sim") o.sim = argv[++i];
    else die("unknown option " + option + " (usage: kernel_events_bench --cdev PATH --sim PATH [--realtime] [--verbose])");
  }
  if (o.cdev.empty() || o.sim.empty()) die("usage: kernel_events_bench --cdev PATH --sim PATH [--realtime] [--verbose]");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  const char* chip = std::getenv("KERNEL_TESTBED_CHIP");
  const char* sysfs = std::getenv("KERNEL_TESTBED_CHIP_SYSFS");
  if (!chip || !*chip || !sysfs || !*sysfs) die("run it in the test bed's VM (bench/kernel/run)");
  signal(SIGPIPE, SIG_IGN);

  // Both sinks and both daemons stay open for the whole run, and each round
  // measures them one after the other, so that the guest's load (an emulator
  // on a shared machine) falls on both alike.
  std::vector<std::string> cdev_args{"-p", "0", "--chip", chip};
  if (options.realtime) cdev_args.push_back("--realtime");
  StartedDaemon cdev(options.cdev, cdev_args);
  StartedDaemon sim(options.sim, {"--port", "0", "--no-interactive"});
  SimulatedPull kernel_pull(sysfs, kKernelLine), daemon_pull(sysfs, kDaemonLine);
  kernel_pull.set(0);
  daemon_pull.set(0);
  KernelSink kernel_sink(chip, kKernelLine);
  DaemonSink daemon_sink(cdev.port());
  BenchedLine kernel_line{"kernel", kernel_pull, kernel_sink};
  BenchedLine daemon_line{"pigpiod-cdev", daemon_pull, daemon_sink};
  hibbench::RawRoundTrip cdev_connection(cdev.port()), sim_connection(sim.port());
  if (!cdev_connection.ok() || !sim_connection.ok()) die("cannot connect to the daemons");
  warm_up(cdev_connection);
  warm_up(sim_connection);

  EdgeFigures kernel, daemon;
  RoundTrips trips;
  for (int round = 0; round < kRounds; ++round) {
    const bool kernel_first = round % 2 == 0;
    BenchedLine* order[2] = {kernel_first ? &kernel_line : &daemon_line, kernel_first ? &daemon_line : &kernel_line};
    EdgeFigures* figures[2] = {kernel_first ? &kernel : &daemon, kernel_first ? &daemon : &kernel};
    for (int k = 0; k < 2; ++k) single_edges_to_waiting_reader(*order[k], kLatencyEdges / kRounds, *figures[k]);
    for (int k = 0; k < 2; ++k) single_edges_same_thread(*order[k], kLatencyEdges / kRounds, *figures[k]);
    for (int k = 0; k < 2; ++k) {
      const Burst paced = burst(*order[k], kBurstEdges / kRounds, kPacedPerSecond);
      figures[k]->paced.add(paced);
      if (options.verbose)
        std::printf("round %d %-13s paced: %6.0f made/s, %d lost\n", round, order[k]->who, paced.made_per_second(),
                    paced.lost());
    }
    for (int k = 0; k < 2; ++k) {
      const Burst free_running = burst(*order[k], kBurstEdges / kRounds, 0);
      figures[k]->free_running.add(free_running);
      if (options.verbose)
        std::printf("round %d %-13s free-running: %6.0f made/s, %d lost\n", round, order[k]->who,
                    free_running.made_per_second(), free_running.lost());
    }
    const int trips_now = kRoundTrips / kRounds;
    if (kernel_first) {
      time_round_trips(cdev_connection, pigd::wire::kTick, 0, trips_now, trips.cdev_tick);
      time_round_trips(sim_connection, pigd::wire::kTick, 0, trips_now, trips.sim_tick);
    } else {
      time_round_trips(sim_connection, pigd::wire::kTick, 0, trips_now, trips.sim_tick);
      time_round_trips(cdev_connection, pigd::wire::kTick, 0, trips_now, trips.cdev_tick);
    }
    time_round_trips(cdev_connection, pigd::wire::kTick, 0, kLatencyEdges / kRounds, trips.cdev_tick_after_idle,
                     kReaderAsleep);
    time_round_trips(cdev_connection, pigd::wire::kRead, kDaemonLine, trips_now / 4, trips.cdev_read);
    time_round_trips(sim_connection, pigd::wire::kRead, kDaemonLine, trips_now / 4, trips.sim_read);
  }

  std::printf("%d rounds, each sink in turn, the first alternating\n", kRounds);
  print_edges("kernel", kernel);
  print_edges("pigpiod-cdev", daemon);
  std::printf("pigpiod-cdev  its ticks put on this clock within %.1f us\n", daemon_sink.calibrated_within_us());
  const double cdev_tick = hibbench::median(trips.cdev_tick), sim_tick = hibbench::median(trips.sim_tick);
  std::printf("round trip, median of %zu: TICK %.1f us on pigpiod-cdev, %.1f us on pigpiod-sim; "
              "READ %.1f us on pigpiod-cdev, %.1f us on pigpiod-sim\n",
              trips.cdev_tick.size(), cdev_tick, sim_tick, hibbench::median(trips.cdev_read),
              hibbench::median(trips.sim_read));

  // The daemon's figures judged; the kernel's are the measure they stand beside.
  // An edge reaches a waiting client of the daemon at best as fast as the
  // kernel's own waiting reader gets it plus one round trip of a client to
  // the daemon, timed alike after a quiet while: the ratio of the medians,
  // all from these rounds. The figures read by the writing thread, against
  // round trips back to back, are shown beside it.
  const double daemon_us = hibbench::median(daemon.latency_us);
  const double tick_after_idle = hibbench::median(trips.cdev_tick_after_idle);
  const double kernel_and_round_trip_us = hibbench::median(kernel.latency_us) + tick_after_idle;
  std::printf("pigpiod-cdev  edge to a waiting client %.1f us against the kernel's to a waiting reader + a TICK "
              "round trip after %lld ms idle %.1f us (%.1f + %.1f)\n",
              daemon_us, static_cast<long long>(std::chrono::milliseconds(kReaderAsleep).count()), kernel_and_round_trip_us,
              hibbench::median(kernel.latency_us), tick_after_idle);
  const double same_thread_us = hibbench::median(daemon.same_thread_us);
  const double same_thread_kernel_us = hibbench::median(kernel.same_thread_us) + cdev_tick;
  std::printf("pigpiod-cdev  read by the writing thread %.1f us against the kernel's + a TICK round trip back to back "
              "%.1f us: %.2fx\n",
              same_thread_us, same_thread_kernel_us, same_thread_us / same_thread_kernel_us);
  report_goal("vm_cdev_edge_to_report_vs_kernel_plus_round_trip", daemon_us / kernel_and_round_trip_us, "<=", 1.0,
              "x");
  report_goal("vm_cdev_edge_to_report_median", daemon_us, "<=", 2000, "us");
  report_goal("vm_cdev_lost_at_kernel_paced_rate", daemon.paced.lost() - kernel.paced.lost(), "<=", 0, "edges");
  report_goal("vm_cdev_tick_round_trip_vs_sim", cdev_tick / sim_tick, "<=", 1.5, "x");
  return 0;
}
