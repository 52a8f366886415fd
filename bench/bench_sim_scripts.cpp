// The daemon's stored scripts in the simulator: how fast a script toggles a
// line, and how much two scripts that never end (one toggling a line, one
// only counting) slow another client's round trips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "pigd/session.hpp"
#include "pigd/wire_extension.hpp"
#include "pigd/wire_message.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

using pigd::wire::Command;

// The static's initialiser runs on the first call only, so both benchmarks share one board and its
// record limits are set once.
hibbench::SimulatedBoard& simulator() {
  static hibbench::SimulatedBoard& instance = []() -> hibbench::SimulatedBoard& {
    hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_sim_scripts");
    simulated.board.record().set_record_limits(1 << 16, 1 << 20);
    return simulated;
  }();
  return instance;
}

// Commands straight into a session of the board, answers kept.
class InProcessClient {
 public:
  explicit InProcessClient(pigd::sim::Board& board)
      : session_(board, 1, [this](const uint8_t* data, size_t count) {
          std::lock_guard<std::mutex> lock(mutex_);
          answer_.insert(answer_.end(), data, data + count);
        }) {}

  // The result; the answer's data (PROCP's) in `data`.
  int32_t call(uint32_t cmd, uint32_t p1 = 0, const std::vector<uint8_t>& ext = {},
               std::vector<uint8_t>* data = nullptr) {
    // The lock is dropped before feed() because the session's callback takes the same
    // non-recursive mutex; holding it across the call would deadlock a callback made on this
    // thread. The answer is decoded as soon as feed() returns, so its whole header must have
    // arrived by then. Clearing first keeps an earlier answer from being decoded again.
    const std::vector<uint8_t> request = pigd::wire::request_bytes(cmd, p1, 0, ext);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer_.clear();
    }
    session_.feed(request.data(), request.size());
    std::lock_guard<std::mutex> lock(mutex_);
    if (data) data->assign(answer_.begin() + pigd::wire::kHeaderBytes, answer_.end());
    return pigd::wire::AnswerHeader::decode(answer_.data()).result;
  }

  int32_t store(const std::string& text) {
    return call(pigd::wire::kProc, 0, std::vector<uint8_t>(text.begin(), text.end()));
  }

  uint32_t state(int32_t id) {
    std::vector<uint8_t> data;
    // Any result but 44 gives 0, which is not kHalted, so a caller polling for the halt keeps
    // waiting.
    if (call(pigd::wire::kProcp, uint32_t(id), {}, &data) != 44) return 0;
    return pigd::wire::ExtensionReader(data).u32(0);
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> answer_;
  // Declared last, so it is destroyed first, while the mutex and buffer its callback uses still
  // exist.
  pigd::Session session_;
};

constexpr uint32_t kHalted = 1;

void BM_ScriptToggles(benchmark::State& state) {
  InProcessClient client(simulator().board);
  // The script tests p0 after decrementing it and jumps back while it is not negative, so a start
  // value of n makes n + 1 passes: 2 runs with 1, 0 and -1, three passes. Hence toggles - 1 below.
  // Each pass writes high and then low, and counts as one toggle.
  const int32_t id = client.store("tag 1 w 22 1 w 22 0 dcr p0 jp 1");
  const uint32_t toggles = 100000;
  for (auto _ : state) {
    client.call(pigd::wire::kProcr, uint32_t(id), pigd::wire::u32_extension({toggles - 1}));
    while (client.state(id) != kHalted) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  client.call(pigd::wire::kProcd, uint32_t(id));
  state.counters["toggles/s"] =
      benchmark::Counter(double(state.iterations()) * toggles, benchmark::Counter::kIsRate);
}
// Real time, because this thread mostly sleeps between polls and its CPU time would leave the
// script's run out.
BENCHMARK(BM_ScriptToggles)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RoundTripBesideEndlessScripts(benchmark::State& state) {
  hibbench::SimulatedBoard& sim = simulator();
  InProcessClient client(sim.board);
  hibbench::RawRoundTrip connection(sim.server.port());
  if (!connection.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  // Both scripts jump back unconditionally, so they run until the PROCS calls below stop them.
  const int32_t toggler = client.store("tag 0 w 23 1 w 23 0 jmp 0");
  const int32_t counter = client.store("tag 0 inr p0 jmp 0");
  double idle = 0, busy = 0;
  for (auto _ : state) {
    // The idle median must be taken before either script starts, as it is the baseline of the
    // ratio.
    idle = connection.median_tick_us(3000);
    client.call(pigd::wire::kProcr, uint32_t(toggler));
    client.call(pigd::wire::kProcr, uint32_t(counter));
    busy = connection.median_tick_us(3000);
    client.call(pigd::wire::kProcs, uint32_t(toggler));
    client.call(pigd::wire::kProcs, uint32_t(counter));
  }
  client.call(pigd::wire::kProcd, uint32_t(toggler));
  client.call(pigd::wire::kProcd, uint32_t(counter));
  state.counters["idle_us"] = idle;
  state.counters["beside_scripts_us"] = busy;
  // A zero median would make the ratio meaningless or divide by zero, so no goal is reported then.
  if (idle > 0 && busy > 0) report_goal("script_round_trip_ratio", busy / idle, "<=", 2, "x");
}
BENCHMARK(BM_RoundTripBesideEndlessScripts)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
