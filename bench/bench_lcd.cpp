// Characters per second through hibLCD::write(text) to the simulated display
// with the 100 kHz bus modelled, against the bus's own limit: one character is
// a 4-byte write, (4 + 1) * 90 us = 450 us, so at most 2222 characters a
// second. The ratio (goal: 0.8 or more) is what the library and the daemon
// round trip leave of that.
#include <benchmark/benchmark.h>

#include "goal.h"

#include <chrono>
#include <string>

#include <sys/prctl.h>

#include "hiblcd.h"
#include "pigsim/lcd_model.hpp"
#include "simulated_board.h"

namespace {

constexpr double kBusLimitCharsPerSecond = 1e6 / ((4 + 1) * 90.0);

// Threads inherit their creator's timer slack. With the kernel's default of
// 50 us every modelled bus transfer would oversleep by that much, and the
// benchmark would measure the simulator's sleeps rather than the library.
bool precise_timers = [] { return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; }();

// The display on the simulated board, started before the library's first
// call, with the bus's timing modelled.
struct Simulator {
  pigd::sim::Board& board = hibbench::simulated_board("bench_lcd").board;
  pigd::sim::LcdModel display{board, 1, 39};

  Simulator() { board.i2c().set_i2c_bus_timing(true); }
};

Simulator& simulator() {
  // Never destroyed: the client library may still talk to it at exit.
  static Simulator* instance = new Simulator;
  return *instance;
}

double last_ratio_to_bus = 0;

void BM_WriteText(benchmark::State& state) {
  Simulator& sim = simulator();
  hibLCD lcd(39, 1);
  // 80 characters fill the display memory of both lines once, so the cursor
  // comes back to row 0, column 0 and no move is needed between rounds.
  std::string text;
  for (int i = 0; i < 80; ++i) text += char('0' + i % 43);
  const uint64_t dropped_before = sim.display.dropped();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) lcd.write(text);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double chars_per_second = double(state.iterations()) * double(text.size()) / elapsed.count();
  state.counters["chars_per_s"] = chars_per_second;
  state.counters["bus_limit_chars_per_s"] = kBusLimitCharsPerSecond;
  state.counters["ratio_to_bus"] = chars_per_second / kBusLimitCharsPerSecond;
  last_ratio_to_bus = chars_per_second / kBusLimitCharsPerSecond;
  state.counters["precise_timers"] = precise_timers ? 1 : 0;
  state.counters["dropped"] = double(sim.display.dropped() - dropped_before);
  if (sim.display.text()[0] != text.substr(0, 16)) state.SkipWithError("the display does not show the text written");
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The parts of one character's time: the simulated bus transfer alone (the
// board called directly, no socket), and the library's request with the bus
// time switched off (the daemon round trip).
void BM_BusTransferAlone(benchmark::State& state) {
  Simulator& sim = simulator();
  const int handle = sim.board.i2c().i2c_open(1, 39, 0);
  const uint8_t bytes[4] = {0x6D, 0x69, 0x2D, 0x29};
  for (auto _ : state) sim.board.i2c().i2c_write_device(unsigned(handle), bytes, sizeof bytes);
  sim.board.i2c().i2c_close(unsigned(handle));
}
BENCHMARK(BM_BusTransferAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_RoundTripWithoutBusTime(benchmark::State& state) {
  Simulator& sim = simulator();
  hibLCD lcd(39, 1);
  sim.board.i2c().set_i2c_bus_timing(false);
  for (auto _ : state) lcd.write('b');
  sim.board.i2c().set_i2c_bus_timing(true);
}
BENCHMARK(BM_RoundTripWithoutBusTime)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (last_ratio_to_bus > 0) report_goal("lcd_chars_per_s_vs_bus_limit", last_ratio_to_bus, ">=", 0.8, "ratio");
  return 0;
}
