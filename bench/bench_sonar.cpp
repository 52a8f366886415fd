// How accurately the range finder measures on the simulated sensor. The echo
// is timed by polling its level through the daemon, so the error of one
// measurement is about one command round trip: the benchmarks time one
// measurement and one level read, and the sweep after them prints the median
// and 95th percentile of |measured - true| over obstacles from 5 to 300 cm,
// with the machine's share of the error (slow round trips) apart from the
// simulator's (reads that showed a level the line no longer had), once as the board
// runs and once with its timer thread held up at every wake-up. Each
// measurement through the simulator is paired with one of a bare probe: the
// range finder's timing loop, through the same client library, against a
// loopback server that answers from a virtual echo (bare_echo_server.h). What
// the simulator adds is its p95 error over the probe's, measured side by side
// so that the machine's load weighs on both alike.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>
#include <vector>

#include "bare_echo_server.h"
#include "goal.h"
#include "hibchrono.h"
#include "median.h"
#include "hibsonar.h"
#include "libhibrix.h"
#include "pigpiod_client.h"
#include "pigsim/sonar_model.hpp"
#include "pigd/wire_commands.hpp"
#include "simulated_board.h"

namespace {

constexpr unsigned kTrig = 5;
constexpr unsigned kEcho = 6;

// Never destroyed, like the board they are on.
pigd::sim::SonarModel* model = nullptr;
hibSonar* sonar = nullptr;

// The bare probe: the range finder's distance(), step by step, on its own
// connection of the client library to the bare server.
class BareProbe {
 public:
  BareProbe() : server_(kTrig, kEcho) {
    const std::string port = std::to_string(server_.port());
    pi_ = server_.port() ? ::pigpio_start(const_cast<char*>("127.0.0.1"), const_cast<char*>(port.c_str())) : -1;
  }
  ~BareProbe() {
    if (pi_ >= 0) ::pigpio_stop(pi_);
  }
  bool ok() const { return pi_ >= 0; }
  void set_distance(double cm) { server_.set_distance(cm); }

  double distance(int timeout_ms) {
    hibrix::delay_millis(10);
    ::gpio_write(pi_, kTrig, 1);
    hibrix::delay_micros(10);
    ::gpio_write(pi_, kTrig, 0);
    chrono_.start();
    int level;
    while ((level = ::gpio_read(pi_, kEcho)) == 0 && double(timeout_ms) > chrono_.elapsed_millis()) {
    }
    const uint32_t rise = ::get_current_tick(pi_);
    const auto fall_limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(hibSonar::kNoEchoMillis);
    while (level == 1 && (level = ::gpio_read(pi_, kEcho)) == 1 && std::chrono::steady_clock::now() < fall_limit) {
    }
    const uint32_t fall = ::get_current_tick(pi_);
    return hibSonar::distance_from_interval(fall - rise);
  }

 private:
  hibbench::BareEchoServer server_;
  int pi_ = -1;
  hibChrono chrono_;
};

BareProbe* probe = nullptr;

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

// How much of one measurement's error is the simulator's: the time for which
// the client's level reads still showed the echo's old level after an edge
// was due. A read counts only if it certainly ran while the line had the
// edge's level: the command before it ended after the edge, and the read
// itself ended before the next edge. The rest of the error is the machine's:
// the round trips of the polling itself (a poll that came too late to see a
// short echo at all is the machine's too).
double simulator_share_cm(const pigd::sim::Board& board) {
  const std::vector<pigd::sim::LevelChange> edges = board.record().level_changes(kEcho);
  const std::vector<pigd::CommandRecord> commands = board.record().commands();
  uint32_t stale_us = 0;
  for (size_t e = 0; e < edges.size(); ++e) {
    const pigd::sim::LevelChange& edge = edges[e];
    uint32_t last_stale_after = 0;
    for (size_t i = 1; i < commands.size(); ++i) {
      const pigd::CommandRecord& read = commands[i];
      if (read.cmd != pigd::wire::kRead || read.p1 != kEcho) continue;
      const bool began_after_edge = int32_t(commands[i - 1].tick - edge.tick) >= 0;
      const bool ended_before_next = e + 1 == edges.size() || int32_t(edges[e + 1].tick - read.tick) > 0;
      if (began_after_edge && ended_before_next && read.result != int32_t(edge.level))
        last_stale_after = std::max(last_stale_after, read.tick - edge.tick);
    }
    stale_us += last_stale_after;
  }
  return hibSonar::distance_from_interval(stale_us);
}

struct Sweep {
  std::vector<double> errors, signed_errors, machine, simulator;
  std::vector<double> probe_errors;  // the bare probe's, measured beside each
  std::vector<double> poll_us;  // echo polls timed between the measurements
  double cpu_share = 0;         // the process's CPU over the sweep's time, in cores
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The p95 of the errors in round trips of the echo poll, the unit a polled
// measurement cannot beat: an edge is seen up to one poll late at each end.
double p95_in_round_trips(const Sweep& s) {
  const double round_trip_cm = hibbench::median(s.poll_us) * hibSonar::distance_from_interval(1);
  return round_trip_cm > 0 ? percentile(s.errors, 0.95) / round_trip_cm : 0;
}

// The simulator's p95 error over the bare probe's, from the same sweep.
double p95_vs_bare_probe(const Sweep& s) {
  const double bare = percentile(s.probe_errors, 0.95);
  return bare > 0 ? percentile(s.errors, 0.95) / bare : 0;
}

Sweep sweep(pigd::sim::Board& board) {
  Sweep result;
  const auto begun = std::chrono::steady_clock::now();
  const double cpu_begun = cpu_seconds();
  auto measure = [&](double cm) {
    model->set_distance(cm);
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(sonar->echo_pin.get_level());
      result.poll_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    probe->set_distance(cm);
    for (int i = 0; i < 5; ++i) {
      result.probe_errors.push_back(std::fabs(probe->distance(100) - cm));
      board.record().clear_record();
      const double d = sonar->distance(100);
      const double simulator = simulator_share_cm(board);
      result.signed_errors.push_back(d - cm);
      result.errors.push_back(std::fabs(d - cm));
      result.simulator.push_back(simulator);
      result.machine.push_back(std::max(0.0, std::fabs(d - cm) - simulator));
    }
  };
  // Distances the tests do not use, off any round grid, and both ends.
  for (double cm = 5.0; cm <= 300.0; cm += 7.3) measure(cm);
  measure(300.0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  result.cpu_share = (cpu_seconds() - cpu_begun) / seconds;
  return result;
}

void print_sweep(const char* what, const Sweep& s) {
  std::printf("sonar error%s: median %.3f cm, p95 %.3f cm (goal p95 <= 1 cm); bias %+.3f cm, worst %.3f cm, "
              "%zu measurements from 5 to 300 cm\n",
              what, percentile(s.errors, 0.5), percentile(s.errors, 0.95), percentile(s.signed_errors, 0.5),
              percentile(s.errors, 1.0), s.errors.size());
  std::printf("  the machine's share (slow round trips): median %.3f cm, p95 %.3f cm; "
              "the simulator's (late edges): median %.3f cm, p95 %.3f cm, worst %.3f cm\n",
              percentile(s.machine, 0.5), percentile(s.machine, 0.95), percentile(s.simulator, 0.5),
              percentile(s.simulator, 0.95), percentile(s.simulator, 1.0));
  std::printf("  echo poll round trip: median %.1f us (%.3f cm), p95 %.1f us; p95 error %.2f round trips; "
              "CPU %.2f cores (client, simulator and bare probe)\n",
              hibbench::median(s.poll_us), hibbench::median(s.poll_us) * hibSonar::distance_from_interval(1),
              percentile(s.poll_us, 0.95), p95_in_round_trips(s), s.cpu_share);
  std::printf("  the bare probe beside it: median %.3f cm, p95 %.3f cm; the simulator's p95 is %.2f times "
              "the probe's (goal <= 1.2)\n",
              percentile(s.probe_errors, 0.5), percentile(s.probe_errors, 0.95), p95_vs_bare_probe(s));
  std::fflush(stdout);
}

// The timer thread held up at every action it wakes for, the echo's rise and
// fall among them, as a virtual machine's idle core sometimes is.
constexpr auto kHeldTimer = std::chrono::milliseconds(3);

void sweeps(hibbench::SimulatedBoard& simulated) {
  pigd::sim::Board& board = simulated.board;
  const uint32_t listening_us = simulated.server.listen_ahead_us();
  simulated.server.listen_ahead(0);
  print_sweep(" with the simulator's listening ahead off", sweep(board));
  simulated.server.listen_ahead(listening_us);

  const Sweep plain = sweep(board);
  print_sweep("", plain);
  report_goal("sonar_error_p95", percentile(plain.errors, 0.95), "<=", 1.0, "cm");
  report_goal("sonar_error_p95_vs_bare_probe", p95_vs_bare_probe(plain), "<=", 1.2, "x");
  report_goal("sonar_simulator_share_worst", percentile(plain.simulator, 1.0), "<=", 0.0, "cm");

  board.timer().set_timer_wake_hook([](uint64_t) { std::this_thread::sleep_for(kHeldTimer); });
  const Sweep held = sweep(board);
  board.timer().set_timer_wake_hook(nullptr);
  print_sweep(" with the timer thread held 3 ms at each wake-up", held);
  report_goal("sonar_held_timer_error_p95", percentile(held.errors, 0.95), "<=", 1.0, "cm");
  report_goal("sonar_held_timer_simulator_share_worst", percentile(held.simulator, 1.0), "<=", 0.0, "cm");
}

}  // namespace

int main(int argc, char** argv) {
  hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_sonar");
  model = new pigd::sim::SonarModel(simulated.board, kTrig, kEcho);
  sonar = new hibSonar(hibrix::bcm_t(kTrig), hibrix::bcm_t(kEcho));
  if (sonar->echo_pin.get_level() < 0) {
    std::cerr << "bench_sonar: cannot reach the simulated board on port " << simulated.server.port() << std::endl;
    return 1;
  }
  probe = new BareProbe;
  if (!probe->ok()) {
    std::cerr << "bench_sonar: cannot start the bare probe's loopback server" << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  sweeps(simulated);
  return 0;
}
