// The simulated board's notification handles, filters, events and wake
// listeners.
//
// A report goes to every handle whose mask holds a line whose reported
// (filtered) level changed; its level word holds the reported levels of
// gpio 0-31 and its seqno counts up per handle. Each handle has its own
// queue and writer thread, so a slow sink never stalls the board.
#pragma once

#include <cstdint>
#include <string>

#include "pigd/backend_types.hpp"
#include "pigsim/board_front.hpp"
#include "pigd/notify_api.hpp"

namespace pigd::sim {

class NotifyFront : public NotifyApi, private BoardFront {
 public:
  NotifyFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int notify_open(ReportSink sink);  // handle 0-31, or -24
  // As above; `serial` identifies this opening, for notify_close_if.
  int notify_open(ReportSink sink, uint64_t& serial);
  int notify_open_batches(ReportBatchSink sink, uint64_t& serial) override;
  // NO: a handle whose reports go to the FIFO DIR/pigpioN (N the handle),
  // made afresh with mode 0664 in the directory set_pipe_directory named.
  // Writes never block: at most 341 reports a write, and what a full pipe
  // does not take is dropped. Closing the handle removes the FIFO. Without a
  // directory, or when the FIFO cannot be made, the daemon's codes: -24, -23.
  int notify_open_pipe() override;
  void set_pipe_directory(std::string directory);  // "" = none (the default)
  std::string pipe_directory() const;
  int notify_begin(unsigned handle, uint32_t bits) override;
  int notify_pause(unsigned handle) override;
  // Reports still queued are dropped. When it returns the sink is not running
  // and is never called again.
  int notify_close(unsigned handle);
  int notify_close_if(unsigned handle, uint64_t serial) override;
  // The daemon's NC: the handle is marked closing and freed at once, even
  // while its sink is stuck in a write to a reader that does not read; no
  // report starts after it returns, and the writer thread ends by itself
  // once the write in progress ends. The sink must stay usable until then
  // (a connection's sink checks that the connection is still open).
  int notify_close_without_wait(unsigned handle) override;
  bool notify_is_open(unsigned handle) const;
  // Waits until every report produced so far has been handed to its sink.
  bool wait_reports_delivered(double timeout_s = 5.0);
  // Gpio 0-31 that some open handle watches.
  uint32_t watched_bits() const;
  // Sends a watchdog report (flags 0x20 | gpio) to every handle watching gpio.
  void inject_watchdog(unsigned gpio);

  int set_glitch_filter(unsigned gpio, unsigned steady_us) override;
  int set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) override;
  unsigned glitch_steady(unsigned gpio) const;
  unsigned noise_steady(unsigned gpio) const;
  unsigned noise_active(unsigned gpio) const;
  // The filtered levels of gpio 0-31 as reports carry them.
  uint32_t reported_bank1() const;

  // The events (bit n = event n) a handle receives; open handles get them
  // whether started, paused or neither.
  int event_monitor(unsigned handle, uint32_t events) override;
  // Fires event 0-31. The next pass of the daemon's alert loop (within
  // kEventPassUs) sends one report (flags 0x80 | event) to every handle
  // monitoring it, however often it fired before that pass.
  int event_trigger(unsigned event) override;
  static constexpr uint64_t kEventPassUs = 900;
  // Tells the wake listeners that the events in `events` fired. EVT's pass of
  // the alert loop (event_trigger) tells them itself, after its reports.
  void events_fired(uint32_t events) override;

  int add_wake_listener(WakeListener listener) override;
  void remove_wake_listener(int id) override;
};

}  // namespace pigd::sim
