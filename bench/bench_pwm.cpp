// Software PWM at the daemon's highest frequency of its default sample rate
// (8000 Hz) on 16 lines at once, each with its own dutycycle, while one client
// watches all 16 through a notification handle and another sends commands.
// Figures: reports delivered per second against what the daemon's 5 µs
// sampling makes of those lines (one report for the common rise and one for
// each line's fall, every period), reports lost or out of order, reports
// whose tick or levels differ from the modelled edges (the board's record),
// and the other client's round trip during the run over before it.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "goal.h"
#include "median.h"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_report.hpp"
#include "raw_round_trip.h"
#include "simulated_board.h"

namespace {

namespace wire = pigd::wire;
using Clock = std::chrono::steady_clock;

constexpr unsigned kFirstLine = 4;
constexpr unsigned kLines = 16;
constexpr unsigned kHz = 8000;
constexpr unsigned kRealRange = 25;  // samples in one period at 8000 Hz
constexpr auto kRun = std::chrono::seconds(3);
constexpr int kRoundTrips = 2000;

using wire::Report;

double median_round_trip_us(hibbench::RawRoundTrip& connection) {
  std::vector<double> us;
  us.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto begun = Clock::now();
    connection.command(wire::kTick);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
  }
  return hibbench::median(us);
}

}  // namespace

int main() {
  hibbench::SimulatedBoard& simulated = hibbench::simulated_board("bench_pwm");
  pigd::sim::Board& board = simulated.board;
  board.record().set_record_limits(size_t(1) << 23, size_t(1) << 20);
  const uint16_t port = simulated.server.port();
  hibbench::RawRoundTrip control(port), other(port), watcher(port);
  if (!control.ok() || !other.ok() || !watcher.ok()) {
    std::fprintf(stderr, "bench_pwm: cannot connect to the simulated board\n");
    return 1;
  }

  uint32_t mask = 0;
  for (unsigned i = 0; i < kLines; ++i) mask |= 1u << (kFirstLine + i);
  const int32_t handle = watcher.command(wire::kNoib);
  if (handle < 0 || control.command(wire::kNb, uint32_t(handle), mask) != 0) {
    std::fprintf(stderr, "bench_pwm: cannot open a notification handle\n");
    return 1;
  }
  std::vector<Report> reports;
  reports.reserve(1 << 20);
  std::atomic<size_t> received{0};
  std::thread reader([&] {
    uint8_t raw[wire::kReportBytes];
    while (watcher.receive(raw, sizeof raw)) {
      reports.push_back(wire::decode_report(raw));
      received.store(reports.size(), std::memory_order_release);
    }
  });

  const double before_us = median_round_trip_us(other);

  // Line i is high i + 1 of the 25 samples: sixteen different falls.
  board.record().clear_record();
  uint32_t levels = board.notify().reported_bank1() & mask;
  for (unsigned i = 0; i < kLines; ++i) {
    const unsigned gpio = kFirstLine + i;
    control.command(wire::kPfs, gpio, kHz);
    control.command(wire::kPrs, gpio, kRealRange);
    control.command(wire::kPwm, gpio, i + 1);
  }
  const auto started = Clock::now();
  const double during_us = median_round_trip_us(other);
  std::this_thread::sleep_until(started + kRun);
  for (unsigned i = 0; i < kLines; ++i) control.command(wire::kPwm, kFirstLine + i, 0);
  const double run_s = std::chrono::duration<double>(Clock::now() - started).count();
  board.notify().wait_reports_delivered(10.0);

  // What the record says the watcher must have got: one report for each
  // microsecond in which watched lines changed, with their levels after it.
  std::vector<std::pair<uint32_t, uint32_t>> expected;  // tick, levels of the watched lines
  {
    const std::vector<pigd::sim::LevelChange> changes = board.record().level_changes();
    for (const pigd::sim::LevelChange& change : changes) {
      if (!(mask & (1u << change.gpio))) continue;
      levels = change.level ? levels | (1u << change.gpio) : levels & ~(1u << change.gpio);
      if (!expected.empty() && expected.back().first == change.tick) {
        expected.back().second = levels;
      } else {
        expected.push_back({change.tick, levels});
      }
    }
  }
  // Let the reader take the last reports in, then stop it.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (received.load(std::memory_order_acquire) >= expected.size()) break;
  }
  ::shutdown(watcher.fd(), SHUT_RDWR);
  reader.join();

  size_t lost = 0, out_of_order = 0, wrong = 0;
  for (size_t i = 1; i < reports.size(); ++i) {
    if (uint16_t(reports[i].seqno - reports[i - 1].seqno) != 1) ++lost;
    if (int32_t(reports[i].tick - reports[i - 1].tick) < 0) ++out_of_order;
  }
  const size_t compared = std::min(reports.size(), expected.size());
  for (size_t i = 0; i < compared; ++i)
    if (reports[i].tick != expected[i].first || (reports[i].level & mask) != expected[i].second) ++wrong;
  if (reports.size() < expected.size()) lost += expected.size() - reports.size();

  const double daemon_per_s = double(kHz) * (kLines + 1);
  const double delivered_per_s = double(reports.size()) / run_s;
  const double ratio = during_us / before_us;
  std::printf("pwm: %u lines at %u Hz for %.2f s: %zu reports (%.0f/s; the daemon's sampling makes %.0f/s), "
              "%zu modelled, %zu lost, %zu out of order, %zu with a tick or levels other than modelled\n",
              kLines, kHz, run_s, reports.size(), delivered_per_s, daemon_per_s, expected.size(), lost, out_of_order,
              wrong);
  std::printf("pwm: another client's round trip %.1f us before, %.1f us during (ratio %.2f)\n", before_us,
              during_us, ratio);
  report_goal("pwm_16x8khz_reports_per_s", delivered_per_s, ">=", daemon_per_s, "1/s");
  report_goal("pwm_16x8khz_reports_lost_or_wrong", double(lost + out_of_order + wrong), "<=", 0, "reports");
  report_goal("pwm_16x8khz_round_trip_ratio", ratio, "<=", 1.5, "x");
  return 0;
}
