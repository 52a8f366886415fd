// What every backend keeps the same way beside its own lines and devices: the
// notification handles and the commands' view of them, the wake listeners,
// the line watch (filters and watchdogs), the events waiting for the alert
// pass, the daemon's settings, the threads in a delay, the file sandbox, the
// layers' attachments, and whether the backend is stopping.
//
// The handles, the wake listeners, the watch and the events need the
// backend's lock (the one given, which also guards its lines); the settings,
// the sleepers, the files and the attachments have locks of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "pigd/backend_attachments.hpp"
#include "pigd/daemon_settings.hpp"
#include "pigd/file_sandbox.hpp"
#include "pigd/line_watch.hpp"
#include "pigd/lockable_ref.hpp"
#include "pigd/notify_service.hpp"
#include "pigd/report_handles.hpp"
#include "pigd/sleepers.hpp"
#include "pigd/wake_listeners.hpp"
#include "pigd/watch_clock.hpp"

namespace pigd {

class DaemonState {
 public:
  // An event fired (EVT) is reported at the alert loop's next pass, this long
  // after the first event since the last pass.
  static constexpr uint64_t kEventPassUs = LineWatch::kAlertPassUs;

  // The handles' reports go out at `pace` (see NotifyChannel).
  DaemonState(LockableRef backend_mutex, WatchClock& clock, NotifyChannel::Pace pace);
  DaemonState(const DaemonState&) = delete;
  DaemonState& operator=(const DaemonState&) = delete;

  ReportHandles& handles() { return handles_; }
  const ReportHandles& handles() const { return handles_; }
  NotifyService& notify() { return notify_; }
  const NotifyService& notify() const { return notify_; }
  WakeListeners& wakers() { return wakers_; }
  LineWatch& watch() { return watch_; }
  const LineWatch& watch() const { return watch_; }
  DaemonSettings& settings() { return settings_; }
  const DaemonSettings& settings() const { return settings_; }
  Sleepers& sleepers() { return sleepers_; }
  FileSandbox& files() { return files_; }
  const FileSandbox& files() const { return files_; }
  BackendAttachments& attachments() { return attachments_; }

  // Marks `event` fired; true when it is the first since the last pass, so
  // the caller schedules pass_events() kEventPassUs from now. Needs the
  // backend's lock.
  bool fire_event(unsigned event);
  // The alert pass: each event fired since the last one reported once at
  // `tick`, and the wake listeners told of them. Needs the backend's lock.
  void pass_events(uint32_t tick);
  // Fired events forgotten (a reset); a pass already scheduled finds none.
  // Needs the backend's lock.
  void clear_events();

  // Transfers and waits still going give up once the backend stops.
  bool stopping() const { return stopping_.load(); }
  void stop() { stopping_ = true; }

 private:
  ReportHandles handles_;
  NotifyService notify_;
  WakeListeners wakers_;
  LineWatch watch_;
  uint32_t fired_events_ = 0;
  bool pass_pending_ = false;
  DaemonSettings settings_;
  Sleepers sleepers_;
  FileSandbox files_;
  BackendAttachments attachments_;
  std::atomic<bool> stopping_{false};
};

}  // namespace pigd
