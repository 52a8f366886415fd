// Notification reports under load: one client toggles a line with WRITE round
// trips while 0, 1, 8 or 32 handles (each on its own connection) watch it.
// Every report is counted at its watcher, so the figures show both what the
// watchers cost the toggling client and that no report is lost.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "pigd/wire_commands.hpp"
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

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool receive(int fd, uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t got = ::recv(fd, data, count, 0);
    if (got <= 0) return false;
    data += got;
    count -= size_t(got);
  }
  return true;
}

// The result of one command, or INT32_MIN when the exchange failed.
int32_t command(int fd, uint32_t cmd, uint32_t p1, uint32_t p2) {
  const uint32_t request[4] = {cmd, p1, p2, 0};
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return INT32_MIN;
  uint32_t answer[4];
  if (!receive(fd, reinterpret_cast<uint8_t*>(answer), sizeof answer)) return INT32_MIN;
  return int32_t(answer[3]);
}

// A notification handle on its own connection and a thread that counts the
// reports it receives.
class Watcher {
 public:
  explicit Watcher(uint16_t port) : fd_(connect_to(port)) {
    if (fd_ >= 0) handle_ = command(fd_, pigd::wire::kNoib, 0, 0);
    if (handle_ >= 0) thread_ = std::thread([this] { count(); });
  }
  ~Watcher() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int handle() const { return handle_; }
  uint64_t reports() const { return bytes_.load() / 12; }

 private:
  void count() {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      bytes_ += uint64_t(got);
    }
  }

  int fd_;
  int handle_ = -1;
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

void BM_ToggleWatched(benchmark::State& state) {
  hibbench::SimulatedBoard& sim = simulator();
  const unsigned watchers = unsigned(state.range(0));
  const int control = connect_to(sim.server.port());
  if (control < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  // Low before anyone watches, so that every write below changes the line.
  if (command(control, pigd::wire::kWrite, kLine, 0) != 0) {
    state.SkipWithError("WRITE failed");
    ::close(control);
    return;
  }
  std::vector<std::unique_ptr<Watcher>> watching;
  for (unsigned i = 0; i < watchers; ++i) {
    watching.push_back(std::make_unique<Watcher>(sim.server.port()));
    if (watching.back()->handle() < 0 ||
        command(control, pigd::wire::kNb, uint32_t(watching.back()->handle()), 1u << kLine) != 0) {
      state.SkipWithError("cannot open a notification handle");
      ::close(control);
      return;
    }
  }
  unsigned level = 0;
  uint64_t writes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    level ^= 1;
    if (command(control, pigd::wire::kWrite, kLine, level) != 0) {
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
  ::close(control);
}
BENCHMARK(BM_ToggleWatched)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
