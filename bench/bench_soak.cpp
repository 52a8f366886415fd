// Soak: a long turn of the simulated rotary encoder, step by step through the
// in-process board, its server and the real client library, into one
// hibRotaryDial. At the end the dial's count must equal the steps played,
// with one value_changed per step, and the process's resident memory must not
// have grown while the steps went through.
//
//   bench_soak [--steps N] [--rate STEPS_PER_S] [--quick] [--record-limit N]
//              [--sample-ms MS]
//
// Defaults: a million steps at 1500 steps/s (about 11 minutes); --quick plays
// 15000. Each phase line then stays put for 2/rate s, well above the dial's
// 500 µs glitch filter. The board records every level change; its record is
// bounded (--record-limit entries, 0 for the board's own limit), and a small
// bound keeps the soak's figures about the dial's path rather than the record.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "hibrotarydial.h"
#include "libhibrix.h"
#include "pigsim/encoder_model.hpp"
#include "simulated_board.h"

namespace {

// The demo's first dial.
constexpr unsigned kSwitch = 17, kPin0 = 27, kPin1 = 22;

struct Options {
  long steps = 1000000;
  unsigned rate = 1500;
  size_t record_limit = 4096;
  unsigned sample_ms = 1000;
};

const char* const kUsage =
    "usage: bench_soak [--steps N] [--rate STEPS_PER_S] [--quick] [--record-limit N] [--sample-ms MS]\n";

bool parse_number(const char* text, unsigned long long max, unsigned long long& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && *end == '\0' && value <= max;
}

// Returns false with a message on standard error for a bad command line.
bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.steps = 15000;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    struct Numeric {
      const char* name;
      unsigned long long min, max;
    };
    static const Numeric numerics[] = {
        {"--steps", 1, 1000000000},
        {"--rate", 1, pigd::sim::EncoderModel::kMaxSpeed},
        {"--record-limit", 0, 100000000},
        {"--sample-ms", 10, 600000},
    };
    const Numeric* numeric = nullptr;
    for (const Numeric& n : numerics)
      if (arg == n.name) numeric = &n;
    if (numeric == nullptr) {
      std::fprintf(stderr, "bench_soak: unknown option %s\n%s", arg.c_str(), kUsage);
      return false;
    }
    unsigned long long value = 0;
    const char* text = i + 1 < argc ? argv[++i] : nullptr;
    if (!parse_number(text, numeric->max, value) || value < numeric->min) {
      std::fprintf(stderr, "bench_soak: %s needs a whole number from %llu to %llu\n", numeric->name, numeric->min,
                   numeric->max);
      return false;
    }
    if (arg == "--steps") options.steps = long(value);
    if (arg == "--rate") options.rate = unsigned(value);
    if (arg == "--record-limit") options.record_limit = size_t(value);
    if (arg == "--sample-ms") options.sample_ms = unsigned(value);
  }
  // Each phase line changes every second step and must then stay put for
  // longer than the 500 µs filter, or the filter swallows the change.
  if (options.rate >= 4000) {
    std::fprintf(stderr, "bench_soak: at %u steps/s a phase line holds for less than the 500 us filter\n",
                 options.rate);
    return false;
  }
  return true;
}

double resident_mib() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
  }
  return double(pages_resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

pigd::sim::Board& start_simulator(size_t record_limit) {
  pigd::sim::Board& board = hibbench::simulated_board("bench_soak").board;
  if (record_limit != 0) board.record().set_record_limits(record_limit, 1u << 20);
  // The dial's lines start pulled up, as the demo's board has them, so the
  // client library's first picture of the levels is right.
  for (unsigned gpio : {kSwitch, kPin0, kPin1}) board.lines().set_pull(gpio, pigd::kPullUp);
  // Registered before the library's first call, so it runs after the
  // library's connection has been stopped.
  std::atexit([] { hibbench::simulated_board("bench_soak").server.stop(); });
  return board;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  pigd::sim::Board& board = start_simulator(options.record_limit);

  pigd::sim::EncoderModel knob(board, kSwitch, kPin0, kPin1);
  knob.set_speed(options.rate);
  hibRotaryDial dial{hibrix::bcm_t(kSwitch), hibrix::bcm_t(kPin0), hibrix::bcm_t(kPin1)};
  std::atomic<long> emissions{0};
  std::atomic<int> last_count{0};
  dial.value_changed.connect([&](int count) {
    last_count.store(count, std::memory_order_relaxed);
    emissions.fetch_add(1, std::memory_order_relaxed);
  });

  const double rss_start = resident_mib();
  double rss_peak = rss_start;
  std::printf("soak: %ld steps at %u steps/s (about %.0f s), board record limit %s\n", options.steps, options.rate,
              double(options.steps) / options.rate,
              options.record_limit ? std::to_string(options.record_limit).c_str() : "the board's own");
  std::printf("soak: RSS at start %.2f MiB\n", rss_start);
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  knob.step(int(std::min<long>(options.steps, 1000000000)));
  const double report_every_s = std::max(10.0, double(options.steps) / options.rate / 20.0);
  double next_report_s = report_every_s;
  long max_lag = 0;
  double next_sample_s = options.sample_ms / 1000.0;
  while (knob.busy()) {
    // Short naps, so the end of the turn is seen on time.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (seconds_since(start) < next_sample_s) continue;
    next_sample_s += options.sample_ms / 1000.0;
    const double rss = resident_mib();
    rss_peak = std::max(rss_peak, rss);
    max_lag = std::max(max_lag, knob.position() - long(dial.value));
    const double elapsed = seconds_since(start);
    if (elapsed >= next_report_s) {
      std::printf("soak: %8.1f s  %9ld steps  count %9d  %7.1f steps/s  RSS %.2f MiB\n", elapsed, knob.position(),
                  int(dial.value), knob.position() / elapsed, rss);
      std::fflush(stdout);
      next_report_s += report_every_s;
    }
  }
  const double played_s = seconds_since(start);
  // The last step's report comes a filter time after the step, and then
  // travels through the client library.
  const auto settled = [&] { return emissions.load() >= knob.position() || seconds_since(start) > played_s + 10; };
  while (!settled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double rss_end = resident_mib();
  rss_peak = std::max(rss_peak, rss_end);

  const long position = knob.position();
  const int count = dial.value;
  const bool exact = position == options.steps && count == options.steps && emissions.load() == options.steps &&
                     last_count.load() == options.steps;
  std::printf("soak: %ld steps played in %.1f s (%.1f steps/s); dial count %d, %ld emissions, last %d: %s\n",
              position, played_s, position / played_s, count, emissions.load(), last_count.load(),
              exact ? "exact" : "WRONG");
  std::printf("soak: the dial's count trailed the knob by at most %ld steps at the samples\n", max_lag);
  std::printf("soak: RSS start %.2f MiB, peak %.2f MiB, end %.2f MiB (growth %+.2f MiB)\n", rss_start, rss_peak,
              rss_end, rss_end - rss_start);
  report_goal("soak_count_exact", exact ? 1 : 0, ">=", 1, "bool");
  report_goal("soak_rss_growth", rss_peak - rss_start, "<=", 2, "MiB");
  std::fflush(stdout);
  return exact ? 0 : 1;
}
