/// @file
/// The worker threads of an output device.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

/// The worker threads a device starts (an LED's pulses, a beeper's tones):
/// each runs detached, and the device's destruction ends them. stop_all()
/// wakes every worker that sleeps and waits until all have left, so no worker
/// touches a device that is gone. Make it the device's last member, so that it
/// goes first, while the pin its workers write is still there.
class hibWorkers {
 public:
  hibWorkers() = default;
  /// stop_all().
  ~hibWorkers();
  hibWorkers(const hibWorkers&) = delete;
  hibWorkers& operator=(const hibWorkers&) = delete;

  /// Runs @p work on a new detached thread and returns at once. Once
  /// stop_all() has begun, nothing is started. If the thread cannot be made,
  /// the standard library's std::system_error propagates and nothing runs.
  void start(std::function<void()> work);
  /// For a worker: sleeps @p ms milliseconds (none when 0 or less) unless
  /// the workers are being stopped; false once they are (at once, or when
  /// stop_all() wakes it). Signals do not shorten the sleep.
  bool sleep_millis(int ms);
  /// Wakes every worker and waits until all have returned.
  void stop_all();
  /// Waits until every worker has returned by itself, without stopping any
  /// (at once when none runs). Not for a worker: it would wait for itself.
  void wait_all();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  bool stopping_ = false;
};
