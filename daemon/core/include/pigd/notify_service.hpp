// The daemon's notification handles as its commands see them: opening one
// (on a connection's sink or as a FIFO), starting and pausing it, the events
// it takes, closing it. It works on the backend's ReportHandles under the
// backend's lock, the lock under which the backend also sends reports, so a
// report never meets a handle half opened or half closed.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "pigd/backend_types.hpp"
#include "pigd/lockable_ref.hpp"
#include "pigd/report_handles.hpp"

namespace pigd {

class NotifyService {
 public:
  NotifyService(LockableRef mutex, ReportHandles& handles) : mutex_(mutex), handles_(handles) {}

  int open_batches(ReportBatchSink sink, uint64_t& serial, ReportDirectSink direct = {});
  // NO: a handle whose reports go to the FIFO DIR/pigpioN (see NotifyPipe).
  // Without a directory, or when the FIFO cannot be made: -24, -23.
  int open_pipe();
  void set_pipe_directory(std::string directory);  // "" = none
  std::string pipe_directory() const;
  int begin(unsigned handle, uint32_t bits);
  // When it returns the sink is not running and is never called again.
  int close_if(unsigned handle, uint64_t serial);
  // Freed at once; a sink stuck in a write ends on its own thread.
  int close_without_wait(unsigned handle);
  bool is_open(unsigned handle) const;
  bool wait_delivered(double timeout_s);
  uint32_t watched_bits() const;
  int set_events(unsigned handle, uint32_t events);
  // Every handle closed (the backend's end); reports still queued are dropped.
  void close_all();

 private:
  const LockableRef mutex_;
  ReportHandles& handles_;
  std::string pipe_directory_;  // guarded by mutex_
};

}  // namespace pigd
