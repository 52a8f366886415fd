// One notification handle's outgoing reports: a queue and a writer thread that
// hands them to the handle's sink in order, so a slow reader never stalls the
// thread that produced a report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "pigsim/board.hpp"

namespace pigsim {

class NotifyChannel {
 public:
  struct Report {
    uint16_t seqno;
    uint16_t flags;
    uint32_t tick;
    uint32_t level;
  };
  // Reports beyond this many waiting are dropped (and counted): a reader that
  // stopped reading must not make the simulator grow without bound.
  static constexpr size_t kMaxQueued = 1u << 18;

  explicit NotifyChannel(ReportSink sink);
  ~NotifyChannel();  // close() and join()
  NotifyChannel(const NotifyChannel&) = delete;
  NotifyChannel& operator=(const NotifyChannel&) = delete;

  void push(const Report& report);
  // Stops delivery: reports still queued are dropped. The sink call in
  // progress, if any, finishes; join() waits for it.
  void close();
  void join();
  // Waits until everything queued so far has been handed to the sink.
  bool wait_drained(double timeout_s);
  uint64_t dropped() const;
  // close(), and the writer thread goes on alone, keeping `self` (this
  // channel) alive until it has finished the sink call in progress, so that
  // no one waits for a sink stuck on a reader that does not read.
  void let_writer_finish(std::shared_ptr<NotifyChannel> self);

 private:
  void run();

  ReportSink sink_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Report> queue_;
  bool busy_ = false;
  bool closed_ = false;
  std::shared_ptr<NotifyChannel> self_;  // set by let_writer_finish
  uint64_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace pigsim
