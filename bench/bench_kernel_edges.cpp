// The kernel's own edge delivery, as the kernel devices' units see it: what a
// daemon over the GPIO character device cannot be faster than. Runs inside
// the kernel test bed's VM (it starts one for itself when run on the host,
// and says it skipped where the bed cannot run):
//   - latency: a gpio-sim pull written, to the event's kernel timestamp and
//     to the EdgePoller's wait on the thread that waits, one edge at a time;
//   - rate: pulls written as fast as they go for a second, the events
//     delivered a second, the share the kernel merged, and the events the
//     kernel numbered that never came (none is the goal).
#include <pigcdev/cdev_edge_poller.hpp>
#include <pigcdev/cdev_gpio_chip.hpp>
#include <pigcdev/cdev_line_request.hpp>
#include <pigcdev/cdev_tick.hpp>

#include "goal.h"
#include "kernel_testbed_run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pigd::cdev;

namespace {

using hibbench::env;
using hibbench::percentile;

constexpr unsigned kLine = 5;

}  // namespace

int main(int, char** argv) {
  if (env("KERNEL_TESTBED_CONFIGFS").empty()) return hibbench::run_in_vm(argv[0], "bench_kernel_edges");

  std::unique_ptr<GpioChip> chip;
  Status status = GpioChip::open(env("KERNEL_TESTBED_CHIP"), chip);
  if (!status) { std::fprintf(stderr, "%s\n", status.message().c_str()); return 1; }
  LineSettings settings;
  settings.bias = LineBias::pull_down;
  settings.edges = true;
  std::unique_ptr<LineRequest> line;
  status = LineRequest::request(*chip, kLine, settings, "bench", line);
  if (!status) { std::fprintf(stderr, "%s\n", status.message().c_str()); return 1; }

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<EdgeEvent> events;
  std::vector<uint64_t> received_ns;
  uint64_t missed = 0;
  EdgePoller poller;
  poller.watch(kLine, line->fd());
  std::atomic<bool> stopping{false};
  std::thread waiting([&] {
    std::vector<EdgeEvent> came;
    std::vector<EdgeFailure> failures;
    while (!stopping) {
      came.clear();
      failures.clear();
      poller.wait(EdgePoller::kRecheckMs, came, failures);
      const uint64_t now = MonotonicTick::now_ns();
      for (const EdgeFailure& failure : failures) std::fprintf(stderr, "%s\n", failure.status.message().c_str());
      if (came.empty()) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (const EdgeEvent& event : came) {
          events.push_back(event);
          received_ns.push_back(now);
          missed += event.missed;
        }
      }
      arrived.notify_all();
    }
  });
  FILE* pull = std::fopen(hibbench::sim_pull_path(kLine).c_str(), "w");
  if (!pull) { std::perror("pull"); return 1; }
  bool up = true;
  auto toggle = [&] {
    std::fputs(up ? "pull-up\n" : "pull-down\n", pull);
    std::fflush(pull);
    up = !up;
  };

  // One edge at a time.
  const int edges = 300;
  std::vector<double> to_stamp_us, to_callback_us;
  for (int i = 0; i < edges; ++i) {
    const uint64_t written = MonotonicTick::now_ns();
    toggle();
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait(lock, [&] { return events.size() == static_cast<size_t>(i + 1); });
    to_stamp_us.push_back((events.back().timestamp_ns - written) / 1e3);
    to_callback_us.push_back((received_ns.back() - written) / 1e3);
  }
  std::printf("kernel edge, pull written to event timestamp: median %.0f us, p90 %.0f us, max %.0f us (%d edges)\n",
              percentile(to_stamp_us, 0.5), percentile(to_stamp_us, 0.9), percentile(to_stamp_us, 1.0), edges);
  std::printf("kernel edge, pull written to the poller's wait returning it: median %.0f us, p90 %.0f us, max %.0f us\n",
              percentile(to_callback_us, 0.5), percentile(to_callback_us, 0.9), percentile(to_callback_us, 1.0));

  // As fast as the writes go, for a second.
  size_t before;
  {
    std::lock_guard<std::mutex> lock(mutex);
    before = events.size();
  }
  const uint64_t start = MonotonicTick::now_ns();
  long writes = 0;
  while (MonotonicTick::now_ns() - start < 1000000000ull) {
    toggle();
    ++writes;
  }
  const double seconds = (MonotonicTick::now_ns() - start) / 1e9;
  // The last write's level arriving ends the count.
  const bool last_level = !up;
  {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(10), [&] {
      return events.size() > before && events.back().level == last_level;
    });
  }
  stopping = true;
  poller.wake();
  waiting.join();
  const size_t delivered = events.size() - before;
  std::printf("kernel edges at full speed: %.0f writes/s, %.0f events/s delivered, %.0f%% merged by the kernel, %llu missed\n",
              writes / seconds, delivered / seconds, 100.0 * (1.0 - static_cast<double>(delivered) / writes),
              static_cast<unsigned long long>(missed));
  // Every event the kernel numbered reaches the waiting thread: the poller
  // reads each file until it is empty, so none is left to the buffer's end.
  report_goal("vm_edge_poller_events_missed_at_full_speed", double(missed), "<=", 0, "events");
  std::fclose(pull);
  return 0;
}
