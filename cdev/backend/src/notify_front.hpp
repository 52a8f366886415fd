// The kernel backend's front for notifications, filters, events and wake listeners (its members are in
// notify_front.cpp).
#pragma once

#include <cstdint>

#include "pigd/notify_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class NotifyFront : public NotifyApi {
 public:
  // Only a reference is kept, so the KernelImpl must outlive this front.
  explicit NotifyFront(KernelImpl& k) : k_(k) {}
  int notify_open_batches(ReportBatchSink sink, uint64_t& serial) override;
  int notify_open_direct(ReportBatchSink sink, ReportDirectSink direct, uint64_t& serial) override;
  int notify_open_pipe() override;
  // Begins the handle even when a line's claim is refused; an error from begin is returned ahead
  // of the first refusal.
  int notify_begin(unsigned handle, uint32_t bits) override;
  int notify_pause(unsigned handle) override;
  int notify_close_if(unsigned handle, uint64_t serial) override;
  int notify_close_without_wait(unsigned handle) override;
  int set_glitch_filter(unsigned gpio, unsigned steady_us) override;
  int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) override;
  int event_monitor(unsigned handle, uint32_t events) override;
  // If fire_event returns true, a timer callback calls pass_events kEventPassUs later. It captures
  // this and takes the mutex itself, so the front must still exist then.
  int event_trigger(unsigned event) override;
  void events_fired(uint32_t events) override;
  int add_wake_listener(WakeListener listener) override;
  void remove_wake_listener(int id) override;

 private:
  KernelImpl& k_;
};

}  // namespace pigd::cdev
