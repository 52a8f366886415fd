// How accurately the range finder measures on the simulated sensor. The echo
// is timed by polling its level through the daemon, so the error of one
// measurement is about one command round trip: the benchmarks time one
// measurement and one level read, and the sweep after them prints the median
// and 95th percentile of |measured - true| over obstacles from 5 to 300 cm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "goal.h"
#include "hibsonar.h"
#include "libhibrix.h"
#include "pigsim/board.hpp"
#include "pigsim/server.hpp"
#include "pigsim/sonar_model.hpp"

namespace {

constexpr unsigned kTrig = 5;
constexpr unsigned kEcho = 6;

struct Setup {
  pigsim::Board board;
  std::unique_ptr<pigsim::Server> server;
  std::unique_ptr<pigsim::SonarModel> model;
  std::unique_ptr<hibSonar> sonar;
};
Setup* setup = nullptr;

// One poll of the echo: a level read and its answer. A measurement's error is
// about the difference of two such polls (one at the rise, one at the fall).
void BM_EchoPoll(benchmark::State& state) {
  const auto begun = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(setup->sonar->echo_pin.get_level());
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun).count();
  state.counters["round_trip_cm"] = us / double(state.iterations()) * hibSonar::distance_from_interval(1);
}
BENCHMARK(BM_EchoPoll)->UseRealTime();

void BM_Measurement100cm(benchmark::State& state) {
  setup->model->set_distance(100);
  double worst = 0;
  for (auto _ : state) {
    const double d = setup->sonar->distance(100);
    worst = std::max(worst, std::fabs(d - 100));
  }
  state.counters["worst_error_cm"] = worst;
}
BENCHMARK(BM_Measurement100cm)->UseRealTime()->Iterations(40);

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1);
  return values[index];
}

void sweep() {
  std::vector<double> errors, signed_errors;
  auto measure = [&](double cm) {
    setup->model->set_distance(cm);
    for (int i = 0; i < 5; ++i) {
      const double d = setup->sonar->distance(100);
      signed_errors.push_back(d - cm);
      errors.push_back(std::fabs(d - cm));
    }
  };
  // Distances the tests do not use, off any round grid, and both ends.
  for (double cm = 5.0; cm <= 300.0; cm += 7.3) measure(cm);
  measure(300.0);
  std::printf("sonar error: median %.3f cm, p95 %.3f cm (goal p95 <= 1 cm); bias %+.3f cm, worst %.3f cm, "
              "%zu measurements from 5 to 300 cm\n",
              percentile(errors, 0.5), percentile(errors, 0.95), percentile(signed_errors, 0.5),
              percentile(errors, 1.0), errors.size());
  std::fflush(stdout);
  report_goal("sonar_error_p95", percentile(errors, 0.95), "<=", 1.0, "cm");
}

}  // namespace

int main(int argc, char** argv) {
  // Left alive until the process ends: the library's hardware object stops its
  // connection during static destruction, after main returns.
  Setup& own = *new Setup;
  setup = &own;
  own.server = std::make_unique<pigsim::Server>(own.board, "127.0.0.1", 0);
  if (!own.server->ok()) {
    std::cerr << "bench_sonar: cannot start the simulated board: " << own.server->error() << std::endl;
    return 1;
  }
  setenv("PIGPIO_ADDR", "127.0.0.1", 1);
  setenv("PIGPIO_PORT", std::to_string(own.server->port()).c_str(), 1);

  own.model = std::make_unique<pigsim::SonarModel>(own.board, kTrig, kEcho);
  own.sonar = std::make_unique<hibSonar>(hibrix::bcm_t(kTrig), hibrix::bcm_t(kEcho));
  if (own.sonar->echo_pin.get_level() < 0) {
    std::cerr << "bench_sonar: cannot reach the simulated board on port " << own.server->port() << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  sweep();
  return 0;
}
