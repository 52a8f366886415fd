// The notification handles: which lines each watches, its report numbering,
// and the reported (filtered) levels of gpio 0-31 that every report carries.
// Each handle's reports go out through its own NotifyChannel. All methods
// need the backend's lock, except where said.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pigd/notify_channel.hpp"
#include "pigd/backend_types.hpp"
#include "pigd/wire_report.hpp"

namespace pigd {

class ReportHandles {
 public:
  // Every handle's channel sends at `pace`.
  explicit ReportHandles(NotifyChannel::Pace pace) : pace_(pace) {}

  // Handle, or the daemon's "no handle"; `direct` as NotifyChannel takes it.
  int open(ReportBatchSink sink, uint64_t& serial, ReportDirectSink direct = {});
  // The lowest free handle, or the daemon's "no handle".
  int free_handle() const;
  int begin(unsigned handle, uint32_t bits);
  // Takes the handle's channel out (or null when `handle` is not open, or is
  // not the opening `serial` when that is not 0); the caller closes and joins
  // it after letting go of the lock.
  std::shared_ptr<NotifyChannel> take(unsigned handle, uint64_t serial);
  bool is_open(unsigned handle) const;
  uint32_t watched_bits() const;
  std::vector<std::shared_ptr<NotifyChannel>> channels() const;
  std::vector<std::shared_ptr<NotifyChannel>> take_all();

  uint32_t reported() const { return reported_; }
  void set_reported(unsigned gpio, unsigned level);
  // A report to every handle watching `gpio`.
  void send(unsigned gpio, uint16_t flags, uint32_t tick);
  // A level report to every open handle, whatever it watches.
  void send_to_all(uint32_t tick);
  // Between hold() and release(), level reports of one tick become one report
  // a handle, with the levels after all of them, as the daemon's sampler
  // sees lines that change together (outputs that rise in the same sample).
  void hold();
  void release();
  // NotifyChannel::hold_direct and write_held on every open handle: the
  // reports of what one pass of the edge thread read go out in one send a
  // handle, written by that thread where the handle's writer is idle.
  void hold_direct();
  void write_held();
  int set_events(unsigned handle, uint32_t events);
  // An event report to every open handle monitoring `event`.
  void send_event(unsigned event, uint32_t tick);

 private:
  struct Handle {
    std::shared_ptr<NotifyChannel> channel;
    uint32_t mask = 0;
    uint32_t events = 0;
    uint16_t seqno = 0;
    uint64_t serial = 0;
  };
  std::array<Handle, wire::kNotifyHandles> handles_;
  // Needs a held batch: sends it.
  void send_held();

  const NotifyChannel::Pace pace_;
  uint64_t next_serial_ = 1;
  bool holding_ = false;
  uint32_t held_bits_ = 0;  // lines whose reports wait in the batch
  uint32_t held_tick_ = 0;
  uint32_t held_level_ = 0;
  uint32_t reported_ = 0;
};

}  // namespace pigd
