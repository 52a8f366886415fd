#include "pigd/notify_channel.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace pigd {

NotifyChannel::NotifyChannel(ReportBatchSink sink, Pace pace, std::chrono::microseconds pass,
                             ReportDirectSink direct)
    : sink_(std::move(sink)),
      direct_(pace == Pace::kWhenIdle ? std::move(direct) : nullptr),
      pace_(pace),
      pass_(pass) {
  thread_ = std::thread([this] {
    run();
    // Last: may destroy this channel, once nothing of it is used any more.
    std::shared_ptr<NotifyChannel> keep;
    std::lock_guard lock(mutex_);
    keep.swap(self_);
  });
}

NotifyChannel::~NotifyChannel() {
  close();
  join();
}

void NotifyChannel::push(const Report& report) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    const bool was_empty = queue_.empty();
    if (holding_ && (!held_.empty() || writer_free())) {
      if (held_.size() < kMaxBatch) {
        held_.push_back(report);
        return;
      }
      // A whole batch held: the writer takes them, and those that follow.
      queue_.assign(held_.begin(), held_.end());
      held_.clear();
    }
    if (queue_.size() >= kMaxQueued)
      ++dropped_;
    else
      queue_.push_back(report);
    wake = idle_ && was_empty && !finish_started_;
  }
  // Only a writer waiting on an empty queue needs waking; one that is
  // sending or gathering looks at the queue by itself.
  if (wake) wake_.notify_one();
}

void NotifyChannel::hold_direct() {
  std::lock_guard lock(mutex_);
  holding_ = direct_ != nullptr;
}

void NotifyChannel::write_held() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    if (held_.empty() || closed_) return;
    // Nothing was queued or written since the first was held.
    const DirectWrite made = direct_(held_.data(), held_.size());
    if (made == DirectWrite::kNotNow)
      queue_.assign(held_.begin(), held_.end());
    else if (made == DirectWrite::kStarted)
      finish_started_ = true;
    held_.clear();
    if (made == DirectWrite::kWritten) return;
  }
  wake_.notify_one();
}

namespace {

// A reader that stopped reading leaves its handle up to kMaxQueued reports,
// megabytes spread over the heaps of the threads that made them; freed, they
// would stay with the process (and a new thread's heap might not reuse them),
// so a large queue is given back to the system as it goes.
void let_go(std::deque<Report>& queue) {
  const bool large = queue.size() >= NotifyChannel::kMaxQueued / 4;
  std::deque<Report>().swap(queue);
  if (large) ::malloc_trim(0);
}

}  // namespace

void NotifyChannel::close() {
  std::deque<Report> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    held_.clear();
  }
  wake_.notify_all();
  drained_.notify_all();
  let_go(dropped);
}

void NotifyChannel::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool NotifyChannel::wait_drained(double timeout_s) {
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                           [this] { return closed_ || (writer_free() && held_.empty()); });
}

uint64_t NotifyChannel::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void NotifyChannel::let_writer_finish(std::shared_ptr<NotifyChannel> self) {
  std::deque<Report> dropped;
  {
    // Closed in the same step, so the writer cannot leave before it holds self.
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    held_.clear();
    if (thread_.joinable()) {
      self_ = std::move(self);
      thread_.detach();
    }
  }
  wake_.notify_all();
  drained_.notify_all();
  let_go(dropped);
}

void NotifyChannel::run() {
  std::vector<Report> batch;
  batch.reserve(kMaxBatch);
  std::unique_lock lock(mutex_);
  while (!closed_) {
    idle_ = true;
    wake_.wait(lock, [this] { return closed_ || !queue_.empty() || finish_started_; });
    idle_ = false;
    while (!closed_ && (!queue_.empty() || finish_started_)) {
      finish_started_ = false;
      const size_t count = std::min(queue_.size(), kMaxBatch);
      batch.assign(queue_.begin(), queue_.begin() + long(count));
      queue_.erase(queue_.begin(), queue_.begin() + long(count));
      busy_ = true;
      const auto write_began = std::chrono::steady_clock::now();
      lock.unlock();
      sink_(batch.data(), batch.size());
      lock.lock();
      busy_ = false;
      if (queue_.empty() && !finish_started_) drained_.notify_all();
      // Reports pushed while the writer gathers wake nobody, which spares
      // their producer a system call each.
      if (pace_ == Pace::kEveryPass) {
        // What comes during the next pass goes out together after it.
        wake_.wait_for(lock, pass_, [this] { return closed_; });
      } else if (!queue_.empty()) {
        // They came while it wrote, faster than it writes: they go out with
        // those that follow once a pass from the start of that write is over.
        wake_.wait_until(lock, write_began + pass_, [this] { return closed_; });
      }
    }
  }
  busy_ = false;
  drained_.notify_all();
}

}  // namespace pigd
