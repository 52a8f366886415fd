// One notification handle's outgoing reports: a queue and a writer thread that
// hands them to the handle's sink in order, so a slow reader never stalls the
// thread that produced a report. The writer takes everything waiting at once
// and hands it over in one batch. How it paces its sends is the channel's
// Pace: once a pass of the daemon's alert loop, as the daemon writes a
// handle's pending reports (the simulator, which models that loop), or each
// report as soon as the writer is free to write it (a daemon over real lines,
// where a report waiting for a pass is only late). At that pace a channel
// given a direct sink lets the thread that reads the kernel's edges write
// the reports of what it read itself, in one send, when they find the writer
// idle: that saves the hand-off to the writer thread. What the direct sink
// cannot write at once goes through the writer as before.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pigd/backend_types.hpp"
#include "pigd/priority_inheritance_condition.hpp"
#include "pigd/priority_inheritance_mutex.hpp"

namespace pigd {

class NotifyChannel {
 public:
  using Report = pigd::Report;
  // Reports beyond this many waiting are dropped (and counted): a reader that
  // stopped reading must not make the simulator grow without bound.
  static constexpr size_t kMaxQueued = 1u << 18;

  // At most this many reports go in one batch.
  static constexpr size_t kMaxBatch = 4096;
  // A pass of the daemon's alert loop (its default).
  static constexpr std::chrono::microseconds kPass{900};

  enum class Pace {
    // After every send the writer waits out a whole pass, gathering what
    // comes meanwhile; the first report after a quiet spell goes out at once.
    kEveryPass,
    // A report that finds the writer idle goes out at once. Reports that
    // come while it writes (faster than it writes) are gathered until a pass
    // from the start of that write has gone by, then go out together.
    kWhenIdle,
  };

  // `direct` is used only at Pace::kWhenIdle.
  NotifyChannel(ReportBatchSink sink, Pace pace, std::chrono::microseconds pass = kPass,
                ReportDirectSink direct = {});
  ~NotifyChannel();  // close() and join()
  NotifyChannel(const NotifyChannel&) = delete;
  NotifyChannel& operator=(const NotifyChannel&) = delete;

  void push(const Report& report);
  // Between hold_direct() and write_held(), on the one thread that pushes
  // meanwhile, reports that find the writer idle are kept back, and
  // write_held() hands them to the direct sink in one call (never waiting:
  // what it does not take goes to the writer). Without a direct sink the
  // two do nothing.
  void hold_direct();
  void write_held();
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
  // Needs `mutex_`: nothing queued, being written or half written.
  bool writer_free() const { return !busy_ && queue_.empty() && !finish_started_; }

  ReportBatchSink sink_;
  ReportDirectSink direct_;
  const Pace pace_;
  const std::chrono::microseconds pass_;
  // Priority-inheriting: pigpiod-cdev's real-time timing thread pushes the
  // reports of its output edges.
  mutable PriorityInheritanceMutex mutex_;
  PriorityInheritanceCondition wake_;
  PriorityInheritanceCondition drained_;
  std::deque<Report> queue_;
  bool busy_ = false;
  bool idle_ = false;  // the writer waits for a report
  bool closed_ = false;
  bool holding_ = false;
  std::vector<Report> held_;  // while held_ has reports, queue_ has none
  // A direct write sent part of a report: the writer calls the sink next,
  // with no reports if none wait, so that it sends the rest.
  bool finish_started_ = false;
  std::shared_ptr<NotifyChannel> self_;  // set by let_writer_finish
  uint64_t dropped_ = 0;
  std::thread thread_;
};

}  // namespace pigd
