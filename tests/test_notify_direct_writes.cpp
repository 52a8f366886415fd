// A kernel daemon's reports of edges on a connection's socket, written by
// the edge thread (an edge that finds it and the handle's writer idle) and
// by the writer (edges that come several at once, or that the socket would
// make wait): over a socket with a small buffer and a reader that pauses,
// every report arrives once, in order, and a client that stops reading holds
// up neither the edge thread nor another client's reports.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pigcdev/kernel_backend.hpp"
#include "pigd/session.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_message.hpp"
#include "pigd/wire_report.hpp"

namespace {

using namespace pigd;
using namespace pigd::cdev;

constexpr unsigned kGpio = 4;
constexpr auto kDeadline = std::chrono::seconds(60);

// Lines in memory; edges the test makes come out of wait_edges.
class MemoryChip : public LineChip {
 public:
  std::string label() const override { return "memory"; }
  unsigned line_count() const override { return 54; }
  int line_info(unsigned, LineInfo& info) override {
    info = LineInfo{};
    return 0;
  }
  int claim(unsigned offset, const LineSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (settings.output) levels_[offset] = settings.level ? 1 : 0;
    return 0;
  }
  void release(unsigned) override {}
  int get_value(unsigned offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(levels_[offset]);
  }
  int set_value(unsigned offset, unsigned level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    levels_[offset] = level;
    return 0;
  }
  int wait_edges(int timeout_ms, std::vector<EdgeEvent>& edges) override {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return wake_ || !queue_.empty(); });
    wake_ = false;
    edges.assign(queue_.begin(), queue_.end());
    queue_.clear();
    woken_.notify_all();
    return 0;
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    woken_.notify_all();
  }
  int reopen() override { return 0; }

  // `count` edges of an input at once, each flipping it from `level`.
  void edges(unsigned offset, unsigned level, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      level ^= 1;
      EdgeEvent made;
      made.offset = offset;
      made.level = level != 0;
      made.timestamp_ns = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch() + ahead_)
                                       .count());
      queue_.push_back(made);
    }
    levels_[offset] = level;
    woken_.notify_all();
  }
  // The edges from now on stamped as if the line had been quiet for a few
  // passes of the daemon's alert loop since the last.
  void quiet() {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_ += std::chrono::milliseconds(5);
  }
  // Until the edge thread has taken every edge made.
  void wait_taken() {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait_for(lock, kDeadline, [&] { return queue_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  std::map<unsigned, unsigned> levels_;
  std::vector<EdgeEvent> queue_;
  std::chrono::nanoseconds ahead_{0};
};

// One client's connection: a session on one end of a socket pair whose
// sending side holds little, the client's end read by the test.
class Connection {
 public:
  // With `cut_every` n > 0, every n-th write that does not wait sends only
  // part of its report, as a socket with a few bytes of room does.
  Connection(DaemonBackend& backend, unsigned cut_every) : cut_every_(cut_every) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    daemon_fd_ = fds[0];
    client_fd_ = fds[1];
    const int small = 4096;
    ::setsockopt(daemon_fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(client_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    session_ = std::make_unique<Session>(
        backend, 1, [this](const uint8_t* data, size_t count) { send_waiting(data, count); },
        [this](const uint8_t* data, size_t count) { return send_now(data, count); });
  }
  ~Connection() {
    // Ends a writer stuck on a client that does not read, which the
    // session's end waits for.
    ::shutdown(daemon_fd_, SHUT_RDWR);
    session_.reset();
    ::close(daemon_fd_);
    ::close(client_fd_);
  }

  // NOIB on this connection, then NB for the line: the handle.
  int watch(DaemonBackend& backend) {
    uint8_t request[wire::kHeaderBytes];
    wire::RequestHeader{wire::kNoib, 0, 0, 0}.encode(request);
    session_->feed(request, sizeof request);
    uint8_t answer[wire::kHeaderBytes];
    if (!read_exactly(answer, sizeof answer)) return -1;
    const int handle = int32_t(wire::load_u32(answer + 12));
    if (handle >= 0) {
      EXPECT_EQ(backend.notify().notify_begin(unsigned(handle), 1u << kGpio), 0);
    }
    return handle;
  }

  // Reads `count` reports, pausing after every `pause_every` bytes.
  std::vector<Report> read_reports(size_t count, size_t pause_every) {
    std::vector<Report> reports;
    std::vector<uint8_t> bytes(count * wire::kReportBytes);
    size_t got = 0;
    size_t since_pause = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (got < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{client_fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(client_fd_, bytes.data() + got, std::min<size_t>(bytes.size() - got, 512), 0);
      if (n <= 0) break;
      got += size_t(n);
      since_pause += size_t(n);
      if (pause_every > 0 && since_pause >= pause_every) {
        since_pause = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (size_t at = 0; at + wire::kReportBytes <= got; at += wire::kReportBytes)
      reports.push_back(wire::decode_report(bytes.data() + at));
    return reports;
  }

  // The writes that did not wait, by what they did, and the writer's sends
  // of reports (the rest of a cut report is not one).
  struct Writes {
    unsigned whole = 0, cut = 0, refused = 0, batches = 0;
  };

  // The reports that have come so far, without waiting.
  size_t reports_waiting() {
    size_t bytes = 0;
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(client_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return bytes / wire::kReportBytes;
      bytes += size_t(n);
    }
  }
  Writes writes_without_waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  void send_waiting(const uint8_t* data, size_t count) {
    if (count % wire::kReportBytes == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++writes_.batches;
    }
    while (count > 0) {
      const ssize_t sent = ::send(daemon_fd_, data, count, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      data += sent;
      count -= size_t(sent);
    }
  }
  size_t send_now(const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    const bool cut = cut_every_ > 0 && calls_ % cut_every_ == 0 && count > 5;
    const ssize_t sent = ::send(daemon_fd_, data, cut ? 5 : count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) {
      ++writes_.refused;
      return 0;
    }
    ++(size_t(sent) == count ? writes_.whole : writes_.cut);
    return size_t(sent);
  }
  bool read_exactly(uint8_t* out, size_t count) {
    while (count > 0) {
      const ssize_t n = ::recv(client_fd_, out, count, 0);
      if (n <= 0) return false;
      out += n;
      count -= size_t(n);
    }
    return true;
  }

  const unsigned cut_every_;
  int daemon_fd_ = -1;
  int client_fd_ = -1;
  std::unique_ptr<Session> session_;
  std::mutex mutex_;
  unsigned calls_ = 0;
  Writes writes_;
};

class NotifyDirectWritesTest : public ::testing::Test {
 protected:
  NotifyDirectWritesTest() {
    auto memory = std::make_unique<MemoryChip>();
    chip = memory.get();
    KernelDevices devices;
    devices.chip = std::move(memory);
    backend = std::make_unique<KernelBackend>(std::move(devices));
  }
  ~NotifyDirectWritesTest() override {
    if (producer.joinable()) producer.join();
  }

  // `count` edges of the line, the first to 1, as fast as the edge thread
  // takes them: eight one at a time after a quiet spell (the edge thread
  // writes their reports itself), then eight at once (the writer does), and
  // so on.
  void make_edges(size_t count) {
    producer = std::thread([this, count] {
      unsigned level = 0;
      for (size_t made = 0; made < count;) {
        const size_t at_once = (made / 8) % 2 ? std::min<size_t>(8, count - made) : 1;
        if (made % 16 == 0) chip->quiet();
        chip->edges(kGpio, level, at_once);
        level ^= unsigned(at_once % 2);
        made += at_once;
        chip->wait_taken();
      }
    });
  }

  // Report i is seqno i with the line at the level of change i.
  static void expect_every_change_in_order(const std::vector<Report>& reports, size_t count) {
    ASSERT_EQ(reports.size(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(reports[i].seqno, uint16_t(i)) << "report " << i;
      ASSERT_EQ((reports[i].level >> kGpio) & 1u, (i + 1) % 2) << "report " << i;
    }
  }

  MemoryChip* chip = nullptr;
  std::unique_ptr<KernelBackend> backend;
  std::thread producer;
};

// Direct writes, writes refused and left to the writer, and reports cut
// short mixed: the bytes still make every report once, in order.
TEST_F(NotifyDirectWritesTest, EveryReportArrivesOnceInOrderThroughEitherWay) {
  const struct {
    const char* what;
    unsigned cut_every;
  } cases[] = {{"whole writes", 0}, {"every third cut short", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connection client(*backend, c.cut_every);
    ASSERT_GE(client.watch(*backend), 0);
    constexpr size_t kChanges = 20000;
    make_edges(kChanges);
    expect_every_change_in_order(client.read_reports(kChanges, 2048), kChanges);
    producer.join();
    const Connection::Writes writes = client.writes_without_waiting();
    EXPECT_GT(writes.whole, 0u) << "no report was written directly";
    EXPECT_GT(writes.batches, 0u) << "no report went through the writer";
    if (c.cut_every > 0) {
      EXPECT_GT(writes.cut, 0u);
    }
  }
}

// One client never reads: its socket fills and its writer waits on it, while
// the changes go on being made and the other client gets all of them.
TEST_F(NotifyDirectWritesTest, AClientThatStopsReadingHoldsUpNoOneElse) {
  Connection stalled(*backend, 0);
  Connection reading(*backend, 0);
  ASSERT_GE(stalled.watch(*backend), 0);
  ASSERT_GE(reading.watch(*backend), 0);
  constexpr size_t kChanges = 20000;
  make_edges(kChanges);
  expect_every_change_in_order(reading.read_reports(kChanges, 0), kChanges);
  EXPECT_LT(stalled.reports_waiting(), kChanges) << "the client that stopped reading was not held up";
}

}  // namespace
