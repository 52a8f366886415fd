// How fast a wave the simulated board follows: a repeating square wave on one
// line, for a second each at several half-periods. For each: the edges made
// per second of wall time, whether every edge has its modelled tick, and how
// far behind the board's time the player ended. Then the round trip of
// another client's command while the 5 µs wave plays, against idle.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "goal.h"
#include "median.h"
#include "pigsim/board.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

constexpr unsigned kLine = 16;

struct Run {
  double modelled_per_s = 0;
  double made_per_s = 0;  // over the board time the wave ran
  bool exact = true;
  double lag_ms = 0;      // how far the last edge was behind the board's time
};

Run play_square_wave(pigd::sim::Board& board, uint32_t half_period_us, double seconds) {
  board.waves().wave_clear();
  board.waves().wave_add_generic({{1u << kLine, 0, half_period_us}, {0, 1u << kLine, half_period_us}});
  const int id = board.waves().wave_create();
  board.record().clear_record();
  board.waves().wave_send(unsigned(id), 1);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint32_t now_tick = board.system().tick();
  const std::vector<pigd::sim::LevelChange> changes = board.record().level_changes(kLine);
  board.waves().wave_halt();

  Run run;
  run.modelled_per_s = 1e6 / half_period_us;
  if (changes.size() < 2) return run;
  const double span_s = double(now_tick - changes.front().tick) / 1e6;
  run.made_per_s = double(changes.size()) / span_s;
  for (size_t i = 1; i < changes.size(); ++i)
    if (changes[i].tick - changes[i - 1].tick != half_period_us) run.exact = false;
  run.lag_ms = double(int32_t(now_tick - changes.back().tick)) / 1000.0;
  return run;
}

}  // namespace

int main() {
  hibbench::SimulatedBoard& sim = hibbench::simulated_board("bench_waves");
  pigd::sim::Board& board = sim.board;
  board.record().set_record_limits(1 << 22, 1 << 20);
  board.lines().set_mode(kLine, pigd::kOutput);

  std::printf("%-12s %14s %14s %8s %10s\n", "half period", "modelled/s", "edges/s", "exact", "lag (ms)");
  Run at_5us;
  for (uint32_t half : {1u, 2u, 5u, 20u}) {
    const Run run = play_square_wave(board, half, 1.0);
    std::printf("%9u µs %14.0f %14.0f %8s %10.2f\n", half, run.modelled_per_s, run.made_per_s,
                run.exact ? "yes" : "no", run.lag_ms);
    if (half == 5) at_5us = run;
  }

  // Another client's round trip, idle and while the 5 µs wave plays.
  hibbench::RawRoundTrip client(sim.server.port());
  const double idle_us = client.median_tick_us(2000);
  board.waves().wave_clear();
  board.waves().wave_add_generic({{1u << kLine, 0, 5}, {0, 1u << kLine, 5}});
  board.waves().wave_send(unsigned(board.waves().wave_create()), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double busy_us = client.median_tick_us(2000);
  board.waves().wave_halt();
  std::printf("TICK round trip: %.1f µs idle, %.1f µs during the 5 µs wave\n", idle_us, busy_us);

  // The daemon samples every 5 µs: a wave edge every 5 µs is the most its
  // reports could show.
  report_goal("wave_edges_made_vs_modelled_at_5us", at_5us.made_per_s / at_5us.modelled_per_s, ">=", 0.99,
              "ratio");
  report_goal("wave_edge_ticks_exact_at_5us", at_5us.exact ? 1 : 0, ">=", 1, "bool");
  if (idle_us > 0) report_goal("round_trip_during_wave_vs_idle", busy_us / idle_us, "<=", 1.5, "ratio");
  return 0;
}
