// The rotary dial against the in-process simulated board.
//
// Latency: from the board changing a phase line (DriversFront::drive at a known
// time) to a slot connected to the dial's value_changed running, against a
// plain client-library callback on the same line through a second connection,
// measured edge by edge in one run. Both include the line's 500 µs glitch
// filter and the trip through the real client library; the difference is what
// the dial's trampoline, decoding and signal add.
//
// The second connection lives in a child process: the client library does not
// survive two connections of one process receiving reports at the same time
// (their callback threads share state), so the raw side gets a process of its
// own. Both sides stamp their times with the system-wide monotonic clock.
//
// Step rate: the highest speed, searched upward, at which a long turn of the
// simulated encoder is counted without losing a step through the filter, with
// clean contacts and with bouncing ones. Each phase line changes every second
// step and must then hold its level for the 500 µs filter, so no reader can
// count more than 4000 steps per second; a bounce of up to ~0.5 ms at each
// change halves that. BENCH_DIAL_VERBOSE=1 prints every trial on stderr.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "hibcall.h"
#include "hibpin.h"
#include "hibrotarydial.h"
#include "libhibrix.h"
#include "median.h"
#include "pigpiod_client.h"
#include "pigsim/encoder_model.hpp"
#include "simulated_board.h"

namespace {

// The latency dial sits on the demo's second dial's lines, the turned one on
// the first dial's; a spare line carries the barrier pulses.
constexpr unsigned kLatencySwitch = 16, kLatencyPin0 = 20, kLatencyPin1 = 21;
constexpr unsigned kTurnSwitch = 17, kTurnPin0 = 27, kTurnPin1 = 22;
constexpr unsigned kSpareLine = 26;
constexpr unsigned kFilterUs = 500;

using hibbench::median;

hibbench::SimulatedBoard* simulated = nullptr;

bool wait_until(const std::atomic<bool>& flag, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A pulse on the spare line, watched through the library's connection: once
// its rise has been handled, so has every earlier report on that connection.
// It also refreshes the client library's last-known levels, which it learns
// only from reports: a line whose pull was switched while unwatched would
// otherwise have its first change overlooked.
class Barrier : public hibCall {
 public:
  Barrier() : pin_(hibrix::bcm_t(kSpareLine), hibrix::PUD_UP) {
    pin_.set_callback(this, hibrix::EDGE_EITHER);
    pin_.set_glitch_filter(kFilterUs);
  }
  void trigger(hibrix::bcm_t, unsigned level) override {
    if (level == 1) risen_ = true;
  }
  bool pass() {
    risen_ = false;
    simulated->board.drivers().drive(kSpareLine, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    simulated->board.drivers().release(kSpareLine);
    return wait_until(risen_, 10.0);
  }

 private:
  std::atomic<bool> risen_{false};
  hibPinIn pin_;
};

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- the raw client, in its own process -------------------------------------------

// What the raw client's callback sends back for each edge.
struct RawEdge {
  int64_t at_ns;
  uint32_t level;
};

struct RawClient {
  pid_t pid = -1;
  int to_child = -1;    // the board's port, then held open until the end
  int from_child = -1;  // "ready", then one RawEdge per edge
};
RawClient raw;

int raw_out_fd = -1;

void raw_edge(int, unsigned, unsigned level, uint32_t, void*) {
  const RawEdge edge{monotonic_ns(), level};
  if (write(raw_out_fd, &edge, sizeof edge) != sizeof edge) _exit(3);
}

// The child: connects when it learns the port, registers for the latency
// line, says ready, and lives until the parent closes its pipe.
[[noreturn]] void run_raw_client(int in_fd, int out_fd) {
  raw_out_fd = out_fd;
  char port[16] = {};
  if (read(in_fd, port, sizeof port - 1) <= 0) _exit(1);
  setenv("PIGPIO_ADDR", "127.0.0.1", 1);
  setenv("PIGPIO_PORT", port, 1);
  const int pi = ::pigpio_start(nullptr, nullptr);
  const int id = pi < 0 ? -1 : ::callback_ex(pi, kLatencyPin1, 2 /* either edge */, &raw_edge, nullptr);
  const RawEdge ready{id < 0 ? -1 : 0, 99};
  if (write(out_fd, &ready, sizeof ready) != sizeof ready || id < 0) _exit(2);
  char byte;
  while (read(in_fd, &byte, 1) > 0) {
  }
  ::pigpio_stop(pi);
  _exit(0);
}

// Must run before any thread exists.
bool fork_raw_client() {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return false;
  raw.pid = fork();
  if (raw.pid < 0) return false;
  if (raw.pid == 0) {
    close(down[1]);
    close(up[0]);
    run_raw_client(down[0], up[1]);
  }
  close(down[0]);
  close(up[1]);
  raw.to_child = down[1];
  raw.from_child = up[0];
  return true;
}

// The next edge the child reports, or nothing within the timeout.
bool read_raw_edge(RawEdge& edge, int timeout_ms) {
  pollfd wait{raw.from_child, POLLIN, 0};
  if (poll(&wait, 1, timeout_ms) != 1) return false;
  return read(raw.from_child, &edge, sizeof edge) == sizeof edge;
}

void drain_raw_edges() {
  RawEdge edge;
  while (read_raw_edge(edge, 0)) {
  }
}

bool start_raw_client(uint16_t port) {
  const std::string text = std::to_string(port);
  if (write(raw.to_child, text.data(), text.size()) != ssize_t(text.size())) return false;
  RawEdge ready;
  return read_raw_edge(ready, 10000) && ready.at_ns == 0;
}

// ---- latency --------------------------------------------------------------------

struct LatencyResult {
  double dial_us = 0, raw_us = 0;  // medians
  bool valid = false;
};
LatencyResult latency;

void BM_DialLatency(benchmark::State& state) {
  pigd::sim::Board& board = simulated->board;
  hibRotaryDial dial{hibrix::bcm_t(kLatencySwitch), hibrix::bcm_t(kLatencyPin0), hibrix::bcm_t(kLatencyPin1)};
  std::atomic<int64_t> dial_seen_ns{0};
  dial.value_changed.connect([&](int) { dial_seen_ns = monotonic_ns(); });
  Barrier barrier;
  if (!barrier.pass()) {
    state.SkipWithError("the barrier pulse was not delivered");
    return;
  }

  // Toggling pin1 alone moves the count by +1 and -1 in turn: every edge emits.
  std::vector<double> dial_us, raw_us;
  unsigned level = 1;
  for (auto _ : state) {
    drain_raw_edges();
    dial_seen_ns = 0;
    level ^= 1;
    const int64_t changed_ns = monotonic_ns();
    if (level == 0) {
      board.drivers().drive(kLatencyPin1, 0);
    } else {
      board.drivers().release(kLatencyPin1);
    }
    RawEdge edge{0, 0};
    const bool raw_came = read_raw_edge(edge, 5000) && edge.level == level;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (dial_seen_ns == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!raw_came || dial_seen_ns == 0) {
      state.SkipWithError("an edge was not delivered");
      return;
    }
    dial_us.push_back(double(dial_seen_ns - changed_ns) / 1000);
    raw_us.push_back(double(edge.at_ns - changed_ns) / 1000);
  }
  board.drivers().release(kLatencyPin1);

  latency.dial_us = median(dial_us);
  latency.raw_us = median(raw_us);
  latency.valid = latency.raw_us > 0;
  state.counters["dial_us"] = latency.dial_us;
  state.counters["raw_us"] = latency.raw_us;
  state.counters["ratio"] = latency.valid ? latency.dial_us / latency.raw_us : 0;
  state.counters["dial_after_filter_us"] = latency.dial_us - kFilterUs;
  state.counters["raw_after_filter_us"] = latency.raw_us - kFilterUs;
}
BENCHMARK(BM_DialLatency)->Iterations(400)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- step rate ------------------------------------------------------------------

constexpr int kDetents = 250;  // 1000 steps per trial
constexpr unsigned kFirstSpeed = 500, kSpeedStep = 250, kLastSpeed = 6000;

struct Trial {
  bool exact = false;
  double achieved_steps_per_s = 0;
};

// A trial whose turn the model could not play at the asked pace (a bounce
// longer than the step's period slows it down) says nothing about the dial.
constexpr double kPaceKept = 0.97;

// One long turn at `speed` counted by a fresh dial (so that a lost step of an
// earlier trial cannot carry over).
Trial turn_at(pigd::sim::EncoderModel& knob, unsigned speed, Barrier& barrier) {
  pigd::sim::Board& board = simulated->board;
  Trial trial;
  hibRotaryDial dial{hibrix::bcm_t(kTurnSwitch), hibrix::bcm_t(kTurnPin0), hibrix::bcm_t(kTurnPin1)};
  std::atomic<int> emissions{0};
  dial.value_changed.connect([&](int) { ++emissions; });
  if (!barrier.pass()) return trial;

  board.record().clear_record();
  knob.set_speed(speed);
  knob.turn(kDetents);
  if (!knob.wait_idle(120.0) || !barrier.pass()) return trial;

  const int steps = 4 * kDetents;
  trial.exact = dial.value == steps && emissions == steps;
  std::vector<pigd::sim::LevelChange> changes;
  for (unsigned gpio : {kTurnPin0, kTurnPin1}) {
    for (const auto& change : board.record().level_changes(gpio)) changes.push_back(change);
  }
  if (changes.size() >= 2) {
    uint32_t first = changes.front().tick, last = changes.front().tick;
    for (const auto& change : changes) {
      if (int32_t(change.tick - first) < 0) first = change.tick;
      if (int32_t(change.tick - last) > 0) last = change.tick;
    }
    if (last != first) trial.achieved_steps_per_s = (steps - 1) * 1e6 / double(last - first);
  }
  return trial;
}

struct RateResult {
  unsigned best_speed = 0;       // highest nominal speed counted exactly
  double best_achieved = 0;      // the steps per second the board actually saw at it
  unsigned first_failure = 0;    // first speed with a lost step; 0: none
  unsigned model_limit = 0;      // first speed the model could not keep; 0: none
  bool ran = false;
};
RateResult rate_clean, rate_bouncing;

void search_rate(benchmark::State& state, bool bounce, RateResult& result) {
  const bool verbose = std::getenv("BENCH_DIAL_VERBOSE") != nullptr;
  Barrier barrier;
  for (auto _ : state) {
    pigd::sim::EncoderModel knob(simulated->board, kTurnSwitch, kTurnPin0, kTurnPin1,
                              bounce ? pigd::sim::Bounce::typical() : pigd::sim::Bounce::off());
    result = RateResult{};
    for (unsigned speed = kFirstSpeed; speed <= kLastSpeed; speed += kSpeedStep) {
      const Trial trial = turn_at(knob, speed, barrier);
      if (verbose) {
        std::fprintf(stderr, "%s%u steps/s: %s, board saw %.0f\n", bounce ? "bouncing, " : "", speed,
                     trial.exact ? "exact" : "steps lost", trial.achieved_steps_per_s);
      }
      if (trial.exact && trial.achieved_steps_per_s < kPaceKept * speed) {
        result.model_limit = speed;
        break;
      }
      if (!trial.exact) {
        result.first_failure = speed;
        break;
      }
      result.best_speed = speed;
      result.best_achieved = trial.achieved_steps_per_s;
    }
    result.ran = true;
  }
  state.counters["max_steps_per_s"] = result.best_speed;
  state.counters["achieved_steps_per_s"] = result.best_achieved;
  state.counters["first_lossy_steps_per_s"] = result.first_failure;
  state.counters["model_limit_steps_per_s"] = result.model_limit;
}

void BM_DialStepRate(benchmark::State& state) { search_rate(state, false, rate_clean); }
BENCHMARK(BM_DialStepRate)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DialStepRateBouncing(benchmark::State& state) { search_rate(state, true, rate_bouncing); }
BENCHMARK(BM_DialStepRateBouncing)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void print_rate(const char* what, const RateResult& result) {
  if (!result.ran) return;
  std::string end;
  if (result.first_failure) {
    end = "first lost step at " + std::to_string(result.first_failure);
  } else if (result.model_limit) {
    end = "the model could not play " + std::to_string(result.model_limit);
  } else {
    end = "no loss up to " + std::to_string(kLastSpeed);
  }
  std::printf("dial max step rate%s: %u steps/s (board saw %.0f; %s) (goal >= 1500)\n", what, result.best_speed,
              result.best_achieved, end.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!fork_raw_client()) {
    std::cerr << "bench_dial: cannot start the raw client process" << std::endl;
    return 1;
  }
  simulated = &hibbench::simulated_board("bench_dial");
  const std::string port = std::to_string(simulated->server.port());

  // The raw client connects first, so its notification handle is served
  // first: any advantage in the board's report order goes to the raw side.
  if (!start_raw_client(simulated->server.port()) || hibrix::get_level(hibrix::bcm_t(kSpareLine)) < 0) {
    std::cerr << "bench_dial: cannot connect to the simulated board on port " << port << std::endl;
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();

  close(raw.to_child);
  waitpid(raw.pid, nullptr, 0);

  if (latency.valid) {
    std::printf("dial latency: %.0f us, raw callback %.0f us (both through the %u us filter)\n", latency.dial_us,
                latency.raw_us, kFilterUs);
    std::printf("dial latency ratio: %.3f (goal <= 1.10)\n", latency.dial_us / latency.raw_us);
  }
  print_rate("", rate_clean);
  print_rate(" with bounce", rate_bouncing);
  std::fflush(stdout);
  if (latency.valid) report_goal("dial_latency_vs_raw_callback", latency.dial_us / latency.raw_us, "<=", 1.10, "ratio");
  if (rate_clean.ran) report_goal("dial_max_step_rate", rate_clean.best_speed, ">=", 1500, "steps/s");
  if (rate_bouncing.ran) report_goal("dial_max_step_rate_bouncing", rate_bouncing.best_speed, ">=", 1500, "steps/s");
  return 0;
}
