// Notification reports under load: one client toggles a line with WRITE round
// trips while 0, 1, 8 or 32 handles (each on its own connection) watch it.
// Every report is counted at its watcher, so the figures show both what the
// watchers cost the toggling client and that no report is lost.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "pigd/wire_report.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

constexpr unsigned kLine = 4;

hibbench::SimulatedBoard& simulator() {
  static hibbench::SimulatedBoard& instance = []() -> hibbench::SimulatedBoard& {
    hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_sim_reports");
    simulated.board.record().set_record_limits(1 << 16, 1 << 20);
    return simulated;
  }();
  return instance;
}

// A notification handle on its own connection and a thread that counts the
// reports it receives.
class Watcher {
 public:
  explicit Watcher(uint16_t port) : connection_(port) {
    if (connection_.ok()) handle_ = connection_.command(pigd::wire::kNoib);
    if (handle_ >= 0) thread_ = std::thread([this] { count(); });
  }
  ~Watcher() {
    ::shutdown(connection_.fd(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  int handle() const { return handle_; }
  uint64_t reports() const { return bytes_.load() / pigd::wire::kReportBytes; }

 private:
  void count() {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = ::recv(connection_.fd(), buffer, sizeof buffer, 0);
      if (got <= 0) return;
      bytes_ += uint64_t(got);
    }
  }

  hibbench::RawRoundTrip connection_;
  int handle_ = -1;
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

void BM_ToggleWatched(benchmark::State& state) {
  hibbench::SimulatedBoard& sim = simulator();
  const unsigned watchers = unsigned(state.range(0));
  hibbench::RawRoundTrip control(sim.server.port());
  if (!control.ok()) {
    state.SkipWithError("cannot connect");
    return;
  }
  // Low before anyone watches, so that every write below changes the line.
  if (control.command(pigd::wire::kWrite, kLine, 0) != 0) {
    state.SkipWithError("WRITE failed");
    return;
  }
  std::vector<std::unique_ptr<Watcher>> watching;
  for (unsigned i = 0; i < watchers; ++i) {
    watching.push_back(std::make_unique<Watcher>(sim.server.port()));
    if (watching.back()->handle() < 0 ||
        control.command(pigd::wire::kNb, uint32_t(watching.back()->handle()), 1u << kLine) != 0) {
      state.SkipWithError("cannot open a notification handle");
      return;
    }
  }
  unsigned level = 0;
  uint64_t writes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    level ^= 1;
    if (control.command(pigd::wire::kWrite, kLine, level) != 0) {
      state.SkipWithError("WRITE failed");
      break;
    }
    ++writes;
  }
  // Every write changed the line: each watcher is owed one report a write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint64_t delivered = 0;
  for (;;) {
    delivered = 0;
    for (const auto& watcher : watching) delivered += watcher->reports();
    if (delivered >= writes * watchers || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["writes/s"] = benchmark::Counter(double(writes), benchmark::Counter::kIsRate);
  state.counters["reports/s"] = double(delivered) / seconds;
  state.counters["lost"] = double(writes * watchers - delivered);
  watching.clear();
}
BENCHMARK(BM_ToggleWatched)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
