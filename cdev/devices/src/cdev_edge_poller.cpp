#include <pigcdev/cdev_edge_poller.hpp>
#include <pigcdev/cdev_line_request.hpp>
#include <pigcdev/cdev_tick.hpp>

#include <linux/gpio.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pigd::cdev {

// The watched files change under the lock from any thread; a wait polls a
// copy made at its start, each file known by the number of its watch. A file
// is read only under the lock and only while that watch is still the line's,
// so once unwatch() returns its file is read no more; polling a number whose
// file was closed meanwhile (or is another file by now) reads nothing, and
// the change woke the wait, so the next one polls the new set.
class EdgePoller::Impl {
 public:
  Impl() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Impl() { ::close(wake_fd_); }

  void change(unsigned offset, int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = watched_.find(offset);
      if (fd < 0) {
        if (found == watched_.end()) return;
        watched_.erase(found);
      } else if (found != watched_.end() && found->second.fd == fd) {
        return;  // the same file: its sequence numbers go on
      } else {
        watched_[offset] = Watched{fd, ++last_watch_, 0};
      }
    }
    wake();
  }

  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

  void wait(int timeout_ms, std::vector<EdgeEvent>& events, std::vector<EdgeFailure>& failures) {
    polled_.assign(1, pollfd{wake_fd_, POLLIN, 0});
    polled_watch_.assign(1, Polled{0, 0});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [offset, watched] : watched_) {
        polled_.push_back(pollfd{watched.fd, POLLIN, 0});
        polled_watch_.push_back(Polled{offset, watched.watch});
      }
    }
    const int wait_ms = std::min(std::max(timeout_ms, 0), kRecheckMs);
    if (poll(polled_.data(), polled_.size(), wait_ms) <= 0) return;  // nothing, or EINTR
    if (polled_[0].revents) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    const size_t first = events.size();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 1; i < polled_.size(); ++i) {
        if (polled_[i].revents == 0) continue;
        auto found = watched_.find(polled_watch_[i].offset);
        if (found == watched_.end() || found->second.watch != polled_watch_[i].watch) continue;
        if (!collect(found->first, found->second, events, failures)) watched_.erase(found);
      }
    }
    // What was waiting at once goes out in the order it happened (one
    // line's events are in order already).
    const auto earlier = [](const EdgeEvent& a, const EdgeEvent& b) { return a.timestamp_ns < b.timestamp_ns; };
    if (!std::is_sorted(events.begin() + long(first), events.end(), earlier))
      std::stable_sort(events.begin() + long(first), events.end(), earlier);
  }

 private:
  struct Watched {
    int fd = -1;
    uint64_t watch = 0;        // which watch of the line this file is
    uint32_t last_seqno = 0;   // 0: no event of this file seen yet
  };
  struct Polled {
    unsigned offset;
    uint64_t watch;
  };

  // The events waiting on a line's file, in the kernel's order: false when
  // the file failed (told in `failures`).
  static bool collect(unsigned offset, Watched& watched, std::vector<EdgeEvent>& events,
                      std::vector<EdgeFailure>& failures) {
    gpio_v2_line_event raw[256];
    size_t taken = 0;
    // A line far busier than the rest does not hold up the others' events:
    // what is left of it is read by the next wait, which finds it at once.
    while (taken < LineRequest::kEventBuffer) {
      const ssize_t n = ::read(watched.fd, raw, sizeof raw);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) {
        failures.push_back({offset, n < 0 ? Status::from_errno(errno, "line " + std::to_string(offset) + "'s events")
                                          : Status(ENODEV, "line " + std::to_string(offset) + "'s events ended")});
        return false;
      }
      const size_t count = static_cast<size_t>(n) / sizeof raw[0];
      for (size_t k = 0; k < count; ++k) {
        EdgeEvent event;
        event.offset = offset;
        event.level = raw[k].id == GPIO_V2_LINE_EVENT_RISING_EDGE;
        event.timestamp_ns = raw[k].timestamp_ns;
        event.tick = MonotonicTick::from_ns(raw[k].timestamp_ns);
        event.line_seqno = raw[k].line_seqno;
        // The first event of a file seen: nothing known of before it.
        const uint32_t expected = watched.last_seqno == 0 ? 0 : watched.last_seqno + 1;
        event.missed = (expected != 0 && raw[k].line_seqno > expected) ? raw[k].line_seqno - expected : 0;
        watched.last_seqno = raw[k].line_seqno;
        events.push_back(event);
      }
      taken += count;
      // Fewer than asked for: the file is drained, and whatever comes next
      // wakes the next wait's poll.
      if (static_cast<size_t>(n) < sizeof raw) return true;
    }
    return true;
  }

  const int wake_fd_;
  std::mutex mutex_;
  std::map<unsigned, Watched> watched_;
  uint64_t last_watch_ = 0;
  // The wait's own (one thread waits at a time).
  std::vector<pollfd> polled_;
  std::vector<Polled> polled_watch_;
};

EdgePoller::EdgePoller() : impl_(std::make_unique<Impl>()) {}

EdgePoller::~EdgePoller() = default;

void EdgePoller::watch(unsigned offset, int fd) { impl_->change(offset, fd); }

void EdgePoller::unwatch(unsigned offset) { impl_->change(offset, -1); }

void EdgePoller::wait(int timeout_ms, std::vector<EdgeEvent>& events, std::vector<EdgeFailure>& failures) {
  impl_->wait(timeout_ms, events, failures);
}

void EdgePoller::wake() { impl_->wake(); }

}  // namespace pigd::cdev
