/*
 * Feeds a sink from a bounded queue on a writer thread, releasing the mutex during each sink call
 * so that push can go on. Setting closed_ ends the writer's loop and makes later pushes do
 * nothing. The owner then either joins the thread or detaches it with a reference that keeps the
 * channel alive.
 */
#include "notify_channel.hpp"

#include <chrono>

namespace pigsim {

NotifyChannel::NotifyChannel(ReportSink sink) : sink_(std::move(sink)) {
  thread_ = std::thread([this] {
    run();
    // Last: may destroy this channel, once nothing of it is used any more.
    std::shared_ptr<NotifyChannel> keep;
    // Declared after keep, so the mutex is released before keep can destroy the channel that owns
    // it.
    std::lock_guard<std::mutex> lock(mutex_);
    keep.swap(self_);
  });
}

NotifyChannel::~NotifyChannel() {
  close();
  join();
}

void NotifyChannel::push(const Report& report) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // When full, the new report is lost and the queued ones stay.
    if (queue_.size() >= kMaxQueued) {
      ++dropped_;
      return;
    }
    queue_.push_back(report);
  }
  wake_.notify_one();
}

void NotifyChannel::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  drained_.notify_all();
}

void NotifyChannel::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool NotifyChannel::wait_drained(double timeout_s) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last report may still be in the sink, which busy_ shows. A
  // closed channel also counts as drained.
  return drained_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                           [this] { return closed_ || (queue_.empty() && !busy_); });
}

uint64_t NotifyChannel::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void NotifyChannel::let_writer_finish(std::shared_ptr<NotifyChannel> self) {
  {
    // Closed in the same step, so the writer cannot leave before it holds self.
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    queue_.clear();
    // Without a writer to clear it, self_ would make the channel own itself for good.
    if (thread_.joinable()) {
      self_ = std::move(self);
      thread_.detach();
    }
  }
  wake_.notify_all();
  drained_.notify_all();
}

void NotifyChannel::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (closed_) break;
    const Report report = queue_.front();
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    sink_(report.seqno, report.flags, report.tick, report.level);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) drained_.notify_all();
  }
  busy_ = false;
  drained_.notify_all();
}

}  // namespace pigsim
