// What the facade costs over the client library: get_level through the
// process-wide hardware object against gpio_read on the facade's own
// connection, to an in-process simulated board.
//
// Both go through the same connection, so the same thread of the simulator
// answers both and neither is slowed by another thread's wake-up; and they
// are measured interleaved, call by call, so that the machine's changing load
// affects both alike. Each call is timed on its own. The ratio of the two
// median call times, robust against the calls that a busy machine stalled,
// is printed at the end, with the facade's cost per call in nanoseconds.
#include <benchmark/benchmark.h>

#include "goal.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "libhibrix.h"
#include "median.h"
#include "pigpiod_client.h"
#include "simulated_board.h"

namespace {

using hibbench::median;

constexpr unsigned kLine = 17;

int raw_pi = -1;

// The client library's handle of the facade's connection: the only handle in
// the process that has one. Before any other connection is made, every other
// handle answers "not connected".
int facade_handle() {
  constexpr int kHandles = 32;  // the client library's table
  int found = -1;
  for (int pi = 0; pi < kHandles; ++pi) {
    if (::gpio_read(pi, kLine) < 0) continue;
    if (found >= 0) return -1;
    found = pi;
  }
  return found;
}

using clock_type = std::chrono::steady_clock;

std::vector<double> all_facade_ns, all_raw_ns;

void BM_FacadeGetLevel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hibrix::get_level(hibrix::bcm_t(kLine)));
}
BENCHMARK(BM_FacadeGetLevel)->UseRealTime();

void BM_RawGpioRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::gpio_read(raw_pi, kLine));
}
BENCHMARK(BM_RawGpioRead)->UseRealTime();

// One iteration: one facade call and one raw call, each timed on its own.
void BM_FacadeVersusRaw(benchmark::State& state) {
  auto facade_call = [] {
    auto start = clock_type::now();
    benchmark::DoNotOptimize(hibrix::get_level(hibrix::bcm_t(kLine)));
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
  };
  auto raw_call = [] {
    auto start = clock_type::now();
    benchmark::DoNotOptimize(::gpio_read(raw_pi, kLine));
    return std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
  };
  // Which of the two goes first changes at random (a fixed sequence), so that
  // neither kind always follows the other or the loop's own work.
  std::vector<double> facade_ns, raw_ns;
  facade_ns.reserve(1 << 16);
  raw_ns.reserve(1 << 16);
  uint32_t order_bits = 12345;
  for (auto _ : state) {
    order_bits = order_bits * 1664525u + 1013904223u;
    if (order_bits & 0x10000u) {
      facade_ns.push_back(facade_call());
      raw_ns.push_back(raw_call());
    } else {
      raw_ns.push_back(raw_call());
      facade_ns.push_back(facade_call());
    }
  }
  double raw_median = median(raw_ns);
  state.counters["ratio"] = raw_median > 0 ? median(facade_ns) / raw_median : 0;
  all_facade_ns.insert(all_facade_ns.end(), facade_ns.begin(), facade_ns.end());
  all_raw_ns.insert(all_raw_ns.end(), raw_ns.begin(), raw_ns.end());
}
BENCHMARK(BM_FacadeVersusRaw)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Both the library's first connection and the raw one find the board
  // through the environment it sets.
  const std::string port = std::to_string(hibbench::simulated_board("bench_facade").server.port());
  if (hibrix::get_level(hibrix::bcm_t(kLine)) >= 0) raw_pi = facade_handle();
  if (raw_pi < 0) {
    std::cerr << "bench_facade: cannot connect to the simulated board on port " << port << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();

  if (!all_raw_ns.empty() && median(all_raw_ns) > 0) {
    std::printf("median call: facade %.1f us, raw %.1f us over %zu calls each\n", median(all_facade_ns) / 1000,
                median(all_raw_ns) / 1000, all_raw_ns.size());
    std::printf("facade/raw ratio: %.3f (goal <= 1.05); the facade's cost %+.0f ns a call\n",
                median(all_facade_ns) / median(all_raw_ns), median(all_facade_ns) - median(all_raw_ns));
    report_goal("facade_call_vs_raw_call", median(all_facade_ns) / median(all_raw_ns), "<=", 1.05, "ratio");
    std::fflush(stdout);
  }
  return 0;
}
