// Notification handles and what feeds them: NO/NOIB/NB/NP/NC, the glitch and
// noise filters (FG, FN), the events (EVM, EVT) and the listeners that WAIT
// and EVTWT wait with. Results are daemon codes.
#pragma once

#include <cstdint>
#include <utility>

#include "pigd/backend_types.hpp"

namespace pigd {

class NotifyApi {
 public:
  virtual ~NotifyApi() = default;
  // A handle (0-31) whose reports go to `sink` in batches; `serial`
  // identifies this opening, for notify_close_if. Or the daemon's code.
  virtual int notify_open_batches(ReportBatchSink sink, uint64_t& serial) = 0;
  // The same, with `direct` to write reports from the thread that made them
  // where the backend writes reports as they come (see ReportDirectSink); a
  // backend that paces its reports uses only `sink`.
  virtual int notify_open_direct(ReportBatchSink sink, ReportDirectSink direct, uint64_t& serial) {
    (void)direct;
    return notify_open_batches(std::move(sink), serial);
  }
  // NO: a handle whose reports go to the FIFO DIR/pigpioN (N the handle).
  virtual int notify_open_pipe() = 0;
  // Reports of the lines in `bits` (gpio 0-31) from now on.
  virtual int notify_begin(unsigned handle, uint32_t bits) = 0;
  virtual int notify_pause(unsigned handle) = 0;  // no reports until the next notify_begin
  // Closes `handle` only if it is still the opening `serial` (a connection
  // closing its own handle must not close a reused number); when it returns
  // the sink is not running and is never called again.
  virtual int notify_close_if(unsigned handle, uint64_t serial) = 0;
  // NC: the handle is freed at once, even while its sink is stuck in a write;
  // no report starts after it returns.
  virtual int notify_close_without_wait(unsigned handle) = 0;

  // FG: a new level is reported once steady for `steady_us` (0 = off).
  virtual int set_glitch_filter(unsigned gpio, unsigned steady_us) = 0;
  // FN: after `steady_us` steady, changes are reported for `active_us`.
  virtual int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) = 0;

  // EVM: the events (bit n = event n) a handle receives.
  virtual int event_monitor(unsigned handle, uint32_t events) = 0;
  // EVT: fires event 0-31; the next pass of the alert loop reports it once
  // (flags 0x80 | event) to every handle monitoring it.
  virtual int event_trigger(unsigned event) = 0;
  // Tells the wake listeners that the events in `events` fired (a family
  // that fires events itself).
  virtual void events_fired(uint32_t events) = 0;

  // See WakeListener. After remove_wake_listener it is not called again.
  virtual int add_wake_listener(WakeListener listener) = 0;
  virtual void remove_wake_listener(int id) = 0;
};

}  // namespace pigd
