/*
 * Keeps the table of notification handles and spreads line, watchdog and event reports over the
 * channels that asked for them. Each handle numbers its own reports and has one mask for lines and
 * another for events. Between hold and release, plain changes with the same tick are merged into
 * one report. There is no locking here, so callers have to serialise their calls.
 */
#include "pigd/report_handles.hpp"

#include "pigd/wire_errors.hpp"

namespace pigd {

int ReportHandles::free_handle() const {
  for (unsigned h = 0; h < handles_.size(); ++h)
    if (!handles_[h].channel) return int(h);
  return wire::kNoHandle;
}

int ReportHandles::open(ReportBatchSink sink, uint64_t& serial, ReportDirectSink direct) {
  for (unsigned h = 0; h < handles_.size(); ++h) {
    Handle& handle = handles_[h];
    if (handle.channel) continue;
    handle.channel = std::make_shared<NotifyChannel>(std::move(sink), pace_, NotifyChannel::kPass, std::move(direct));
    handle.mask = 0;
    handle.events = 0;
    handle.seqno = 0;
    // A handle number is reused after closing, so the serial tells one opening from the next; take
    // compares it to keep a late closer from taking its successor.
    handle.serial = serial = next_serial_++;
    return int(h);
  }
  serial = 0;
  return wire::kNoHandle;
}

int ReportHandles::begin(unsigned handle, uint32_t bits) {
  if (!is_open(handle)) return wire::kBadHandle;
  // A mask of zero leaves the handle open but stops its line reports.
  handles_[handle].mask = bits;
  return 0;
}

std::shared_ptr<NotifyChannel> ReportHandles::take(unsigned handle, uint64_t serial) {
  if (!is_open(handle)) return nullptr;
  // A serial of 0 matches whichever opening holds the handle.
  if (serial != 0 && handles_[handle].serial != serial) return nullptr;
  std::shared_ptr<NotifyChannel> channel = std::move(handles_[handle].channel);
  // Clears masks, counter and serial and frees the number; closing the channel is left to the
  // caller.
  handles_[handle] = Handle{};
  return channel;
}

bool ReportHandles::is_open(unsigned handle) const {
  return handle < handles_.size() && handles_[handle].channel != nullptr;
}

uint32_t ReportHandles::watched_bits() const {
  uint32_t bits = 0;
  for (const Handle& handle : handles_)
    if (handle.channel) bits |= handle.mask;
  return bits;
}

std::vector<std::shared_ptr<NotifyChannel>> ReportHandles::channels() const {
  std::vector<std::shared_ptr<NotifyChannel>> open;
  for (const Handle& handle : handles_)
    if (handle.channel) open.push_back(handle.channel);
  return open;
}

std::vector<std::shared_ptr<NotifyChannel>> ReportHandles::take_all() {
  std::vector<std::shared_ptr<NotifyChannel>> open;
  for (Handle& handle : handles_)
    if (handle.channel) open.push_back(std::move(handle.channel));
  return open;
}

void ReportHandles::set_reported(unsigned gpio, unsigned level) {
  if (level)
    reported_ |= 1u << gpio;
  else
    reported_ &= ~(1u << gpio);
}

void ReportHandles::send(unsigned gpio, uint16_t flags, uint32_t tick) {
  if (holding_) {
    if (held_bits_ && (flags != 0 || tick != held_tick_)) send_held();
    if (flags == 0) {
      held_bits_ |= 1u << gpio;
      held_tick_ = tick;
      // The levels are saved now because set_reported for a later change runs before its send, and
      // would otherwise show in the earlier report.
      held_level_ = reported_;
      return;
    }
  }
  for (Handle& handle : handles_) {
    if (!handle.channel || !(handle.mask & (1u << gpio))) continue;
    // The counter moves only for reports pushed to this handle, so changes outside its mask leave
    // no gap in its numbers.
    handle.channel->push({handle.seqno++, flags, tick, reported_});
  }
}

void ReportHandles::send_to_all(uint32_t tick) {
  for (Handle& handle : handles_)
    if (handle.channel) handle.channel->push({handle.seqno++, 0, tick, reported_});
}

void ReportHandles::hold() { holding_ = true; }

void ReportHandles::release() {
  // What is still held has to go out here, as no later change may come to push it out.
  if (held_bits_) send_held();
  holding_ = false;
}

void ReportHandles::send_held() {
  for (Handle& handle : handles_) {
    // One watched line among those held is enough, and the handle still gets a single report.
    if (!handle.channel || !(handle.mask & held_bits_)) continue;
    handle.channel->push({handle.seqno++, 0, held_tick_, held_level_});
  }
  held_bits_ = 0;
}

void ReportHandles::hold_direct() {
  for (Handle& handle : handles_)
    if (handle.channel) handle.channel->hold_direct();
}

void ReportHandles::write_held() {
  for (Handle& handle : handles_)
    if (handle.channel) handle.channel->write_held();
}

int ReportHandles::set_events(unsigned handle, uint32_t events) {
  if (!is_open(handle)) return wire::kBadHandle;
  handles_[handle].events = events;
  return 0;
}

// The event number is used as a shift in a 32-bit mask, so it must be below 32.
void ReportHandles::send_event(unsigned event, uint32_t tick) {
  const uint16_t flags = uint16_t(wire::kReportEvent | event);
  for (Handle& handle : handles_)
    if (handle.channel && (handle.events & (1u << event))) handle.channel->push({handle.seqno++, flags, tick, reported_});
}

}  // namespace pigd
