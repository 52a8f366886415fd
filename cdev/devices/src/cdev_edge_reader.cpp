#include <pigcdev/cdev_edge_reader.hpp>
#include <pigcdev/cdev_line_request.hpp>
#include <pigcdev/cdev_tick.hpp>

#include <linux/gpio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <condition_variable>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pigd::cdev {

// The set of watched files is changed under the lock by any thread; the
// reader polls a copy of it, made at the top of each round. A change waits
// until the reader has made its next copy, so a file unwatched is one the
// reader no longer touches. A change from the reader's own callbacks cannot
// wait for that: it is noted, and the round stops using that file at once.
class EdgeReader::Impl {
 public:
  static constexpr int kRecheckMs = 500;

  Impl(EventCallback on_event, FailureCallback on_failure)
      : on_event_(std::move(on_event)), on_failure_(std::move(on_failure)),
        wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    copied_.notify_all();
    wake();
    thread_.join();
    ::close(wake_fd_);
  }

  void change(unsigned offset, int fd) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fd >= 0) {
      watched_[offset] = fd;
    } else {
      watched_.erase(offset);
    }
    const uint64_t generation = ++generation_;
    if (std::this_thread::get_id() == thread_.get_id()) {
      dropped_.insert(offset);
      any_dropped_.store(true, std::memory_order_release);
      return;
    }
    wake();
    copied_.wait(lock, [&] { return copied_generation_ >= generation || stopping_; });
  }

 private:
  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  void run() {
    std::vector<pollfd> polled;
    std::vector<unsigned> offsets;
    std::map<unsigned, int> files;           // the round's copy
    std::map<unsigned, uint32_t> last_seqno;  // per line, while its file stays the same
    std::vector<EdgeEvent> pending;
    std::vector<std::pair<unsigned, Status>> failed;
    while (true) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        for (auto it = last_seqno.begin(); it != last_seqno.end();) {
          auto now = watched_.find(it->first);
          auto before = files.find(it->first);
          const bool same = now != watched_.end() && before != files.end() && before->second == now->second;
          it = same ? std::next(it) : last_seqno.erase(it);
        }
        files = watched_;
        dropped_.clear();
        any_dropped_.store(false, std::memory_order_release);
        copied_generation_ = generation_;
      }
      copied_.notify_all();
      polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
      offsets.assign(1, 0);
      for (const auto& [offset, fd] : files) {
        polled.push_back(pollfd{fd, POLLIN, 0});
        offsets.push_back(offset);
      }
      // Kernels before 6.3 do not wake a request's poller when its chip goes
      // away, though a new poll then reports it: poll again now and then.
      if (poll(polled.data(), polled.size(), kRecheckMs) < 0) continue;  // EINTR
      if (polled[0].revents) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
      }
      pending.clear();
      failed.clear();
      for (size_t i = 1; i < polled.size(); ++i) {
        if (polled[i].revents) collect(offsets[i], polled[i].fd, last_seqno, pending, failed);
      }
      // What was waiting at once goes out in the order it happened.
      std::stable_sort(pending.begin(), pending.end(),
                       [](const EdgeEvent& a, const EdgeEvent& b) { return a.timestamp_ns < b.timestamp_ns; });
      for (const EdgeEvent& event : pending) {
        if (!dropped(event.offset)) on_event_(event);
      }
      for (const auto& [offset, status] : failed) {
        if (on_failure_) on_failure_(offset, status);
      }
    }
  }

  bool dropped(unsigned offset) {
    if (!any_dropped_.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_.count(offset) != 0;
  }

  // The events waiting on a line's file, in the kernel's order, or its failure.
  void collect(unsigned offset, int fd, std::map<unsigned, uint32_t>& last_seqno, std::vector<EdgeEvent>& pending,
               std::vector<std::pair<unsigned, Status>>& failed) {
    gpio_v2_line_event events[256];
    while (true) {
      const ssize_t n = ::read(fd, events, sizeof events);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        failed.emplace_back(offset, n < 0 ? Status::from_errno(errno, "line " + std::to_string(offset) + "'s events")
                                          : Status(ENODEV, "line " + std::to_string(offset) + "'s events ended"));
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = watched_.find(offset);
        if (it != watched_.end() && it->second == fd) {
          watched_.erase(it);
          ++generation_;
        }
        dropped_.insert(offset);
        any_dropped_.store(true, std::memory_order_release);
        return;
      }
      const size_t count = static_cast<size_t>(n) / sizeof events[0];
      for (size_t k = 0; k < count; ++k) {
        const gpio_v2_line_event& raw = events[k];
        EdgeEvent event;
        event.offset = offset;
        event.level = raw.id == GPIO_V2_LINE_EVENT_RISING_EDGE;
        event.timestamp_ns = raw.timestamp_ns;
        event.tick = MonotonicTick::from_ns(raw.timestamp_ns);
        event.line_seqno = raw.line_seqno;
        auto last = last_seqno.find(offset);
        // The first event of a file seen: nothing known of before it.
        const uint32_t expected = last == last_seqno.end() ? 0 : last->second + 1;
        event.missed = (expected != 0 && raw.line_seqno > expected) ? raw.line_seqno - expected : 0;
        last_seqno[offset] = raw.line_seqno;
        pending.push_back(event);
      }
      // A line far busier than the rest does not hold up the others' events.
      if (pending.size() >= LineRequest::kEventBuffer) return;
    }
  }

  EventCallback on_event_;
  FailureCallback on_failure_;
  int wake_fd_;
  std::mutex mutex_;
  std::condition_variable copied_;
  std::map<unsigned, int> watched_;
  std::set<unsigned> dropped_;  // unwatched during the round
  std::atomic<bool> any_dropped_{false};  // dropped_ is not empty: spares each event the lock
  uint64_t generation_ = 0;
  uint64_t copied_generation_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

EdgeReader::EdgeReader(EventCallback on_event, FailureCallback on_failure)
    : impl_(std::make_unique<Impl>(std::move(on_event), std::move(on_failure))) {}

EdgeReader::~EdgeReader() = default;

void EdgeReader::watch(unsigned offset, int fd) { impl_->change(offset, fd); }

void EdgeReader::unwatch(unsigned offset) { impl_->change(offset, -1); }

}  // namespace pigd::cdev
