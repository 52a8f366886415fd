/*
 * Puts a mutex around the table of report handles and manages the life of their channels. Handles
 * are opened on a caller's sink or on a FIFO made here. Work that can wait for a writer thread,
 * such as joining or draining, is done after the channel pointers have been taken or copied out
 * under the lock, so that other calls are not held up.
 */
#include "pigd/notify_service.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "pigd/notify_pipe.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

int NotifyService::open_batches(ReportBatchSink sink, uint64_t& serial, ReportDirectSink direct) {
  std::lock_guard lock(mutex_);
  return handles_.open(std::move(sink), serial, std::move(direct));
}

int NotifyService::open_pipe() {
  std::lock_guard lock(mutex_);
  // The pipe's name needs the number before the handle exists. The lock is kept until open, which
  // picks the first free handle again and so gets the same one.
  const int handle = handles_.free_handle();
  if (handle < 0) return handle;
  if (pipe_directory_.empty()) return wire::kNoHandle;
  std::shared_ptr<NotifyPipe> pipe = NotifyPipe::make(pipe_directory_, unsigned(handle));
  if (!pipe) return wire::kBadPathname;
  uint64_t serial = 0;
  // The sink shares ownership of the pipe, so the FIFO stays until the channel lets go of its
  // sink.
  return handles_.open([pipe](const Report* reports, size_t count) { pipe->write(reports, count); }, serial);
}

void NotifyService::set_pipe_directory(std::string directory) {
  std::lock_guard lock(mutex_);
  pipe_directory_ = std::move(directory);
}

std::string NotifyService::pipe_directory() const {
  std::lock_guard lock(mutex_);
  return pipe_directory_;
}

int NotifyService::begin(unsigned handle, uint32_t bits) {
  std::lock_guard lock(mutex_);
  return handles_.begin(handle, bits);
}

int NotifyService::close_if(unsigned handle, uint64_t serial) {
  std::shared_ptr<NotifyChannel> channel;
  {
    std::lock_guard lock(mutex_);
    channel = handles_.take(handle, serial);
  }
  if (!channel) return wire::kBadHandle;
  // Close comes before join: it drops what is queued and wakes the writer, which would otherwise
  // wait on and never end.
  channel->close();
  channel->join();
  return 0;
}

int NotifyService::close_without_wait(unsigned handle) {
  std::shared_ptr<NotifyChannel> channel;
  {
    std::lock_guard lock(mutex_);
    channel = handles_.take(handle, 0);
  }
  if (!channel) return wire::kBadHandle;
  // The channel gets a pointer to itself, which its detached writer gives up last, so it outlives
  // this call.
  channel->let_writer_finish(channel);
  return 0;
}

bool NotifyService::is_open(unsigned handle) const {
  std::lock_guard lock(mutex_);
  return handles_.is_open(handle);
}

bool NotifyService::wait_delivered(double timeout_s) {
  std::vector<std::shared_ptr<NotifyChannel>> channels;
  {
    std::lock_guard lock(mutex_);
    // Copied pointers keep the channels alive if their handles are closed during the wait; a
    // closed channel counts as drained.
    channels = handles_.channels();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (auto& channel : channels) {
    // All channels share one deadline: with 2 s given and 1.5 s spent on the first, the second
    // gets 0.5 s. Once it has passed, a zero wait still accepts a channel that is already drained.
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (!channel->wait_drained(std::max(left, 0.0))) return false;
  }
  return true;
}

uint32_t NotifyService::watched_bits() const {
  std::lock_guard lock(mutex_);
  return handles_.watched_bits();
}

int NotifyService::set_events(unsigned handle, uint32_t events) {
  if (handle >= wire::kNotifyHandles) return wire::kBadHandle;
  std::lock_guard lock(mutex_);
  return handles_.set_events(handle, events);
}

void NotifyService::close_all() {
  std::vector<std::shared_ptr<NotifyChannel>> channels;
  {
    std::lock_guard lock(mutex_);
    channels = handles_.take_all();
  }
  // All are told to close before any is joined, so the writers wind down side by side; a channel's
  // destructor joins its thread when the last pointer goes.
  for (auto& channel : channels) channel->close();
}

}  // namespace pigd
