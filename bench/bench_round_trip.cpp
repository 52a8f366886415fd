// A client's round trip through the simulator against the least a loopback
// server can do, measured in the same run: a ping-pong server that answers
// each 16 bytes at once and keeps listening 200 us after each answer, as the
// simulator's connections do for a client whose commands come back to back.
// The simulator with listening ahead switched off and a ping-pong server that
// blocks at once are measured beside them, for comparison.
//
// The four are measured in turns of a few hundred round trips each, so that
// the machine's changing load falls on all alike. Each turn also counts the
// CPU the process spent outside the client's thread: what answering costs.
// Last, a slow client (one command every 2 ms, to both simulator
// connections in turn) shows what listening ahead costs where it must not
// poll: the CPU per command, with it and without.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "loopback_ping_pong.h"
#include "median.h"
#include "pigd/wire_commands.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpu_us(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// CPU the process spends on other threads than the calling one, in µs.
double cpu_of_others_us() { return cpu_us(CLOCK_PROCESS_CPUTIME_ID) - cpu_us(CLOCK_THREAD_CPUTIME_ID); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - 1)];
}

struct Target {
  const char* name;
  std::unique_ptr<hibbench::RawRoundTrip> connection;
  std::vector<double> round_trips_us;
  double cpu_us = 0;  // spent answering, over all its turns
};

bool one_turn(Target& target, int trips) {
  const double cpu_before = cpu_of_others_us();
  for (int i = 0; i < trips; ++i) {
    const auto start = Clock::now();
    if (!target.connection->round_trip(pigd::wire::kTick)) return false;
    target.round_trips_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  target.cpu_us += cpu_of_others_us() - cpu_before;
  return true;
}

// The CPU spent per command of a client that sends one every 2 ms, to each
// connection in turn: what answering costs, with the sleeps between.
std::vector<double> slow_client_cpu_us(std::vector<hibbench::RawRoundTrip*> connections, int commands) {
  std::vector<double> cpu(connections.size(), 0.0);
  for (int i = 0; i < commands; ++i) {
    for (size_t c = 0; c < connections.size(); ++c) {
      const double cpu_before = cpu_of_others_us();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!connections[c]->round_trip(pigd::wire::kTick)) return {};
      cpu[c] += cpu_of_others_us() - cpu_before;
    }
  }
  for (double& total : cpu) total /= commands;
  return cpu;
}

}  // namespace

int main() {
  hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_round_trip");
  pigd::Server sleeping_server(simulated.board, "127.0.0.1", 0);
  sleeping_server.listen_ahead(0);
  hibbench::LoopbackPingPong listening_ping_pong(simulated.server.listen_ahead_us());
  hibbench::LoopbackPingPong blocking_ping_pong(0);

  Target targets[4];
  targets[0] = {"simulator", std::make_unique<hibbench::RawRoundTrip>(simulated.server.port()), {}, 0};
  targets[1] = {"loopback ping-pong", std::make_unique<hibbench::RawRoundTrip>(listening_ping_pong.port()), {}, 0};
  targets[2] = {"simulator, listening ahead off", std::make_unique<hibbench::RawRoundTrip>(sleeping_server.port()),
                {}, 0};
  targets[3] = {"loopback ping-pong, blocking at once",
                std::make_unique<hibbench::RawRoundTrip>(blocking_ping_pong.port()), {}, 0};
  for (Target& target : targets) {
    if (!target.connection->ok()) {
      std::fprintf(stderr, "bench_round_trip: cannot connect to the %s\n", target.name);
      return 1;
    }
  }

  constexpr int kTurns = 40, kTripsPerTurn = 250;
  for (int turn = 0; turn < kTurns; ++turn) {
    for (int i = 0; i < 4; ++i) {
      // Each turn starts with another target, so that none always follows the same one.
      Target& target = targets[(turn + i) % 4];
      if (!one_turn(target, kTripsPerTurn)) {
        std::fprintf(stderr, "bench_round_trip: a round trip to the %s failed\n", target.name);
        return 1;
      }
    }
  }

  for (const Target& target : targets) {
    const double count = double(target.round_trips_us.size());
    std::printf("%-38s round trip median %6.1f us, p95 %6.1f us; answering costs %5.1f us CPU a round trip\n",
                target.name, hibbench::median(target.round_trips_us), percentile(target.round_trips_us, 0.95),
                target.cpu_us / count);
  }
  const double ratio = hibbench::median(targets[0].round_trips_us) / hibbench::median(targets[1].round_trips_us);
  std::printf("simulator / loopback ping-pong: median %.3f, p95 %.3f\n", ratio,
              percentile(targets[0].round_trips_us, 0.95) / percentile(targets[1].round_trips_us, 0.95));
  report_goal("round_trip_vs_loopback_ping_pong", ratio, "<=", 1.2, "ratio");

  constexpr int kSlowCommands = 400;
  const std::vector<double> slow =
      slow_client_cpu_us({targets[0].connection.get(), targets[2].connection.get()}, kSlowCommands);
  if (slow.empty()) {
    std::fprintf(stderr, "bench_round_trip: a slow client's round trip failed\n");
    return 1;
  }
  std::printf("a client sending every 2 ms costs %.1f us CPU a command (listening ahead off: %.1f us)\n", slow[0],
              slow[1]);
  // Polling for it would cost up to the whole window a command.
  report_goal("slow_client_cpu_over_listening_off", slow[0] - slow[1], "<=", 0.1 * simulated.server.listen_ahead_us(),
              "us");
  return 0;
}
