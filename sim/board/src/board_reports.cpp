// The board's front for notification handles and its record.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <utility>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

// The simulator makes no FIFOs unless asked to (the daemon's are in /dev), so
// NO has no handle to give; the first client to ask learns why from -24
// only, so whoever started the simulator is told, once, what would help.
void tell_pipes_are_off() {
  static std::atomic<bool> told{false};
  // The exchange is atomic, so of several clients failing at the same moment just one gets past
  // this line.
  if (told.exchange(true)) return;
  std::cerr << "pigpiod-sim: NO answered -24 (no handle): notification pipes are off; start pigpiod-sim with "
               "--pipes DIR (--pipes /dev as root) to have NO make DIR/pigpioN"
            << std::endl;
}

}  // namespace

// For callers that have no use for the serial; it is received here and discarded.
int NotifyFront::notify_open(ReportSink sink) {
  uint64_t serial;
  return notify_open(std::move(sink), serial);
}

// Adapts a sink that takes one report at a time to the batch interface: the wrapper owns the sink
// and calls it once per report, in batch order. A batch of three reports becomes three calls.
int NotifyFront::notify_open(ReportSink sink, uint64_t& serial) {
  return notify_open_batches(
      [sink = std::move(sink)](const Report* reports, size_t count) {
        for (size_t i = 0; i < count; ++i) sink(reports[i].seqno, reports[i].flags, reports[i].tick, reports[i].level);
      },
      serial);
}

// The other two ways to open with a sink end here; serial is filled in for the caller, who can
// later hand it to notify_close_if.
int NotifyFront::notify_open_batches(ReportBatchSink sink, uint64_t& serial) {
  return impl_->daemon.notify().open_batches(std::move(sink), serial);
}
int NotifyFront::notify_open_pipe() {
  const int handle = impl_->daemon.notify().open_pipe();
  // The hint is printed only when no directory is set. With a directory set, the same code has
  // another cause and the advice would mislead.
  if (handle == wire::kNoHandle && impl_->daemon.notify().pipe_directory().empty()) tell_pipes_are_off();
  return handle;
}
void NotifyFront::set_pipe_directory(std::string directory) { impl_->daemon.notify().set_pipe_directory(std::move(directory)); }
std::string NotifyFront::pipe_directory() const { return impl_->daemon.notify().pipe_directory(); }
int NotifyFront::notify_begin(unsigned handle, uint32_t bits) { return impl_->daemon.notify().begin(handle, bits); }
// A pause is a begin with an empty set of bits: the handle stays open and a later notify_begin can
// give it bits again.
int NotifyFront::notify_pause(unsigned handle) { return notify_begin(handle, 0); }
// Shares the path of notify_close_if, with 0 in place of a serial from an open.
int NotifyFront::notify_close(unsigned handle) { return notify_close_if(handle, 0); }
int NotifyFront::notify_close_if(unsigned handle, uint64_t serial) { return impl_->daemon.notify().close_if(handle, serial); }
int NotifyFront::notify_close_without_wait(unsigned handle) { return impl_->daemon.notify().close_without_wait(handle); }
bool NotifyFront::notify_is_open(unsigned handle) const { return impl_->daemon.notify().is_open(handle); }
bool NotifyFront::wait_reports_delivered(double timeout_s) { return impl_->daemon.notify().wait_delivered(timeout_s); }
uint32_t NotifyFront::watched_bits() const { return impl_->daemon.notify().watched_bits(); }

void NotifyFront::inject_watchdog(unsigned gpio) {
  // Lines beyond the watched range are ignored without an error, since the method has no result to
  // report one in.
  if (gpio >= LineWatch::kLines) return;
  // Made before the lock is taken, and so destroyed after the lock is released. Keep the two
  // declarations in this order.
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.watch().inject_watchdog(gpio);
}

// ---- record -------------------------------------------------------------------

void SystemFront::record_command(const CommandRecord& record) { impl_->record.add_command(record); }
std::vector<CommandRecord> RecordFront::commands() const { return impl_->record.commands(); }
std::vector<CommandRecord> RecordFront::commands_since(uint64_t first_seq, size_t max_count) const {
  return impl_->record.commands_since(first_seq, max_count);
}
std::vector<LevelChange> RecordFront::level_changes() const { return impl_->record.changes(); }
std::vector<LevelChange> RecordFront::level_changes(unsigned gpio) const { return impl_->record.changes(gpio); }
void RecordFront::clear_record() { impl_->record.clear(); }
void RecordFront::set_record_limits(size_t max_entries, size_t max_ext_bytes) {
  impl_->record.set_limits(max_entries, max_ext_bytes);
}

}  // namespace pigd::sim
