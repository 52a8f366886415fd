// What the facade costs over the client library: get_level through the
// process-wide hardware object against gpio_read on a connection of its own,
// both to the same in-process simulated board.
//
// The two are measured interleaved, call by call, so that the machine's
// changing load affects both alike, and each call is timed on its own. The
// ratio of the two median call times, robust against the calls that a busy
// machine stalled, is printed at the end.
#include <benchmark/benchmark.h>

#include "goal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "libhibrix.h"
#include "pigpiod_client.h"
#include "pigsim/board.hpp"
#include "pigsim/server.hpp"

namespace {

constexpr unsigned kLine = 17;

struct Setup {
  pigsim::Board board;
  std::unique_ptr<pigsim::Server> server;
  int raw_pi = -1;
};
Setup* setup = nullptr;

using clock_type = std::chrono::steady_clock;

std::vector<double> all_facade_ns, all_raw_ns;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void BM_FacadeGetLevel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(hibrix::get_level(hibrix::bcm_t(kLine)));
}
BENCHMARK(BM_FacadeGetLevel)->UseRealTime();

void BM_RawGpioRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(::gpio_read(setup->raw_pi, kLine));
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
    benchmark::DoNotOptimize(::gpio_read(setup->raw_pi, kLine));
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
  // Left alive until the process ends: the library's hardware object stops its
  // connection during static destruction, after main returns.
  Setup& own = *new Setup;
  setup = &own;
  own.server = std::make_unique<pigsim::Server>(own.board, "127.0.0.1", 0);
  if (!own.server->ok()) {
    std::cerr << "bench_facade: cannot start the simulated board: " << own.server->error() << std::endl;
    return 1;
  }
  // Both the library's first connection and the raw one find the board through these.
  const std::string port = std::to_string(own.server->port());
  setenv("PIGPIO_ADDR", "127.0.0.1", 1);
  setenv("PIGPIO_PORT", port.c_str(), 1);

  own.raw_pi = ::pigpio_start(nullptr, nullptr);
  if (own.raw_pi < 0 || hibrix::get_level(hibrix::bcm_t(kLine)) < 0) {
    std::cerr << "bench_facade: cannot connect to the simulated board on port " << port << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();

  if (!all_raw_ns.empty() && median(all_raw_ns) > 0) {
    std::printf("median call: facade %.1f us, raw %.1f us over %zu calls each\n", median(all_facade_ns) / 1000,
                median(all_raw_ns) / 1000, all_raw_ns.size());
    std::printf("facade/raw ratio: %.3f (goal <= 1.05)\n", median(all_facade_ns) / median(all_raw_ns));
    report_goal("facade_call_vs_raw_call", median(all_facade_ns) / median(all_raw_ns), "<=", 1.05, "ratio");
    std::fflush(stdout);
  }
  return 0;
}
