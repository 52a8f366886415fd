// The simulator's command rate over loopback: TICK and READ round trips on one
// connection and on eight at once, and how late the timer thread runs actions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "pigd/session.hpp"
#include "pigd/wire_message.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

hibbench::SimulatedBoard& simulator() {
  static hibbench::SimulatedBoard& instance = []() -> hibbench::SimulatedBoard& {
    hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_sim_rate");
    simulated.board.record().set_record_limits(1 << 16, 1 << 20);
    return simulated;
  }();
  return instance;
}

void round_trips(benchmark::State& state, uint32_t cmd) {
  hibbench::SimulatedBoard& sim = simulator();
  // Each benchmark thread has its own connection.
  hibbench::RawRoundTrip connection(sim.server.port());
  if (!connection.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  for (auto _ : state) {
    if (!connection.round_trip(cmd, 4)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.counters["commands/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TickRoundTrip(benchmark::State& state) { round_trips(state, pigd::wire::kTick); }
void BM_ReadRoundTrip(benchmark::State& state) { round_trips(state, pigd::wire::kRead); }
BENCHMARK(BM_TickRoundTrip)->UseRealTime()->Threads(1)->Threads(8);
BENCHMARK(BM_ReadRoundTrip)->UseRealTime()->Threads(1)->Threads(8);

// Session alone: the cost of decoding and executing a command, without sockets.
void BM_SessionRead(benchmark::State& state) {
  pigd::sim::Board& board = simulator().board;
  pigd::Session session(board, 1, [](const uint8_t*, size_t) {});
  const std::vector<uint8_t> request = pigd::wire::request_bytes(pigd::wire::kRead, 4);
  for (auto _ : state) session.feed(request.data(), request.size());
  state.counters["commands/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionRead);

// How late the timer thread runs an action after its due time.
void BM_TimerLateness(benchmark::State& state) {
  pigd::sim::Board& board = simulator().board;
  std::vector<double> lateness;
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    uint64_t late = 0;
    const uint64_t due = board.system().now_us() + 2000;
    board.timer().schedule_at(due, [&] {
      const uint64_t now = board.system().now_us();
      std::lock_guard<std::mutex> lock(mutex);
      late = now - due;
      done = true;
      done_cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done_cv.wait(lock, [&] { return done; });
    lateness.push_back(double(late));
  }
  std::sort(lateness.begin(), lateness.end());
  if (!lateness.empty()) {
    state.counters["median_late_us"] = lateness[lateness.size() / 2];
    state.counters["p99_late_us"] = lateness[lateness.size() * 99 / 100];
  }
}
BENCHMARK(BM_TimerLateness)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
