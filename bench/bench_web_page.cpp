// The live page's cost to the board: another client's TICK round trip with
// the page open against without, while a dial turns at 4000 steps/s and 16
// lines make 8 kHz PWM; and how soon a line's change shows in the page's
// stream.
//
// The page is "open" when a reader takes its stream of events as a browser
// does; rounds alternate closed and open, and each figure is the median of
// the rounds' medians.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "median.h"
#include "pigsim/board.hpp"
#include "pigsim/board_file.hpp"
#include "pigsim/runner.hpp"
#include "pigsim/script.hpp"
#include "pigd/server.hpp"
#include "pigsim/web_page.hpp"
#include "raw_round_trip.h"

namespace {

constexpr const char* kToken = "bench-web-page-token-0123";

// What the page's actions need of a run; the bench performs none.
class BenchRun : public pigd::sim::RunHost {
 public:
  uint64_t elapsed_us() const override { return 0; }
  Wait wait_until(uint64_t, const std::function<bool()>&) override { return Wait::kDeadline; }
  bool find_output(const std::string&, size_t&) override { return false; }
  uint32_t watched_bits() const override { return 0; }
  bool find_command(uint32_t, bool, uint32_t, uint64_t&) override { return false; }
  std::string perform(pigd::sim::Device& device, const std::string& verb, const std::vector<std::string>& args) override {
    return device.perform(verb, args);
  }
  void write_line(const std::string&) override {}
  void write_note(const std::string&, bool) override {}
};

uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A page's stream read as a browser reads it: everything taken as it comes.
// `wait_for` tells when a text first came after a given moment.
class StreamReader {
 public:
  explicit StreamReader(uint16_t port) : connection_(port) {
    const std::string request = "GET /events?token=" + std::string(kToken) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\n\r\n";
    ok_ = connection_.ok() &&
          ::send(connection_.fd(), request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
    thread_ = std::thread([this] { run(); });
  }
  ~StreamReader() {
    ::shutdown(connection_.fd(), SHUT_RDWR);
    thread_.join();
  }
  bool ok() const { return ok_; }

  // Milliseconds from `since` until `text` came in data received after
  // `since`; -1 if it did not come within `limit_ms`.
  double wait_for(const std::string& text, std::chrono::steady_clock::time_point since, int limit_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = since + std::chrono::milliseconds(limit_ms);
    size_t searched = mark_;
    for (;;) {
      const size_t found = received_.find(text, searched > text.size() ? searched - text.size() : 0);
      if (found != std::string::npos && found >= mark_) {
        received_.erase(0, found + text.size());
        mark_ = 0;
        return std::chrono::duration<double, std::milli>(arrived_[found] - since).count();
      }
      searched = received_.size();
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
    }
  }
  // Forget what came so far.
  void mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    arrived_.clear();
    mark_ = 0;
  }
  uint64_t bytes() const { return bytes_; }

 private:
  void run() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(connection_.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      const auto now = std::chrono::steady_clock::now();
      bytes_ += uint64_t(n);
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, size_t(n));
      arrived_.resize(received_.size(), now);
      // Only the recent past matters; drop the rest.
      if (received_.size() > (1u << 20)) {
        received_.erase(0, received_.size() - (1u << 19));
        arrived_.erase(arrived_.begin(), arrived_.end() - std::ptrdiff_t(received_.size()));
        mark_ = 0;
      }
      changed_.notify_all();
    }
  }

  hibbench::RawRoundTrip connection_;  // closed when the reader goes
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::vector<std::chrono::steady_clock::time_point> arrived_;  // when each byte came
  size_t mark_ = 0;
  std::atomic<uint64_t> bytes_{0};
  std::thread thread_;
};

}  // namespace

int main() {
  ::setenv(pigd::sim::kWebTokenVariable, kToken, 1);
  pigd::sim::Board board;
  board.record().set_record_limits(1 << 16, 1 << 20);
  pigd::Server server(board, "127.0.0.1", 0);
  pigd::sim::DeviceSet devices;
  std::string error;
  if (!server.ok() ||
      !pigd::sim::load_board(board, "dial A 17 27 22 speed=4000\npull 17 27 22 up\n", "bench", devices, error)) {
    std::fprintf(stderr, "bench_web_page: %s\n", server.ok() ? error.c_str() : server.error().c_str());
    return 1;
  }
  // The heavy load: the dial turns on and on, and 16 lines make 8 kHz PWM.
  devices.find("A")->device->perform("turn", {"1000000"});
  const unsigned pwm_lines[16] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20};
  for (unsigned line : pwm_lines) {
    board.pwm().set_pwm_frequency(line, 8000);
    board.pwm().set_pwm_dutycycle(line, 64);
  }

  const uint16_t web_port = free_port();
  std::unique_ptr<pigd::sim::RunCompanion> page = pigd::sim::start_web_page(board, "127.0.0.1", web_port, error);
  if (!page) {
    std::fprintf(stderr, "bench_web_page: %s\n", error.c_str());
    return 1;
  }
  BenchRun run;
  page->run_starts(devices, run);

  hibbench::RawRoundTrip client(server.port());
  if (!client.ok()) {
    std::fprintf(stderr, "bench_web_page: cannot connect to the simulator\n");
    return 1;
  }
  constexpr int kRounds = 6;
  constexpr int kTrips = 3000;
  std::vector<double> closed, open, shown;
  uint64_t stream_bytes = 0;
  double stream_seconds = 0;
  for (int round = 0; round < kRounds; ++round) {
    closed.push_back(client.median_tick_us(kTrips));

    StreamReader reader(web_port);
    if (!reader.ok() || reader.wait_for("event: board", std::chrono::steady_clock::now(), 5000) < 0) {
      std::fprintf(stderr, "bench_web_page: the page's stream did not start\n");
      return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const uint64_t bytes_before = reader.bytes();
    open.push_back(client.median_tick_us(kTrips));
    // A change on line 21 (an output now high, now low), until the stream shows it.
    for (int i = 0; i < 10; ++i) {
      const unsigned level = unsigned(i & 1) ^ 1u;
      reader.mark();
      const auto written = std::chrono::steady_clock::now();
      board.lines().write(21, level);
      // [gpio, mode (output), pull (down, from power-on), level, ...
      const double ms = reader.wait_for("[21,1,1," + std::to_string(level) + ",", written, 2000);
      shown.push_back(ms < 0 ? 2000 : ms);
    }
    stream_bytes += reader.bytes() - bytes_before;
    stream_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  page->run_ends();

  const double closed_us = hibbench::median(closed);
  const double open_us = hibbench::median(open);
  std::printf("TICK round trip under a 4000 steps/s dial and 16 x 8 kHz PWM: page closed %.1f us, open %.1f us\n",
              closed_us, open_us);
  std::printf("a line's change in the page's stream: median %.1f ms; the stream %.0f kB/s\n", hibbench::median(shown),
              double(stream_bytes) / 1000.0 / stream_seconds);
  report_goal("web_page_round_trip_ratio", open_us / closed_us, "<=", 1.1, "x");
  report_goal("web_page_change_shown_ms", hibbench::median(shown), "<=", 50, "ms");
  return 0;
}
