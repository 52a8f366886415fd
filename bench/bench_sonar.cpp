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
#include <iostream>
#include <vector>

#include "goal.h"
#include "hibsonar.h"
#include "libhibrix.h"
#include "pigsim/sonar_model.hpp"
#include "simulated_board.h"

namespace {

constexpr unsigned kTrig = 5;
constexpr unsigned kEcho = 6;

// Never destroyed, like the board they are on.
pigsim::SonarModel* model = nullptr;
hibSonar* sonar = nullptr;

// One poll of the echo: a level read and its answer. A measurement's error is
// about the difference of two such polls (one at the rise, one at the fall).
void BM_EchoPoll(benchmark::State& state) {
  const auto begun = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(sonar->echo_pin.get_level());
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begun).count();
  state.counters["round_trip_cm"] = us / double(state.iterations()) * hibSonar::distance_from_interval(1);
}
BENCHMARK(BM_EchoPoll)->UseRealTime();

void BM_Measurement100cm(benchmark::State& state) {
  model->set_distance(100);
  double worst = 0;
  for (auto _ : state) {
    const double d = sonar->distance(100);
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
    model->set_distance(cm);
    for (int i = 0; i < 5; ++i) {
      const double d = sonar->distance(100);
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
  hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_sonar");
  model = new pigsim::SonarModel(simulated.board, kTrig, kEcho);
  sonar = new hibSonar(hibrix::bcm_t(kTrig), hibrix::bcm_t(kEcho));
  if (sonar->echo_pin.get_level() < 0) {
    std::cerr << "bench_sonar: cannot reach the simulated board on port " << simulated.server.port() << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  sweep();
  return 0;
}
