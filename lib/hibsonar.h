/// @file
/// The ultrasonic range finder.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "hibchrono.h"
#include "hibnode.h"
#include "hibpin.h"
#include "hibvalue.h"

/// An ultrasonic range finder of the trigger-and-echo kind. A measurement
/// pulses the trigger and times the echo by polling its level through the
/// daemon; start() measures over and over on a worker thread and publishes each
/// distance below a limit through value_changed (and in value).
///
/// Wiring: the sensor's trigger input to one line, its echo output to another
/// through a divider to 3.3 V; no pulls. Distances are in centimetres, at
/// 340.29 m/s; a reading is as exact as one round trip to the daemon.
///
/// Signal: hibValue::value_changed carries each distance below the limit
/// given to start() (double, centimetres), changed or not, about 16 times a
/// second, on the sonar's measuring thread.
///
/// Example: `examples/sonar`.
class hibSonar : public hibNode, public hibValue<double> {
 public:
  hibPinOut trig_pin;  ///< the sensor's trigger input; low between measurements
  hibPinIn echo_pin;   ///< the sensor's echo output, read by polling
  hibChrono chrono;    ///< bounds the wait for the echo to rise
  double last_distance = 0.0;  ///< the result of the last distance() call, in centimetres
  uint32_t echo_tick = 0;      ///< daemon tick when the echo was seen high
  std::atomic<bool> running{false};  ///< keeps the measuring worker going

  /// An echo still high this long is no distance: the sensor drops an echo
  /// after about 38 ms when nothing is in range, a line stuck high never does,
  /// and the longest real echo (400 cm, the sensor's range) lasts 23.5 ms.
  static constexpr int kNoEchoMillis = 30;
  /// What a measurement without a timed echo yields: no limit accepts it.
  static constexpr double kNoEcho = std::numeric_limits<double>::infinity();
  /// What a measurement whose level or tick reads failed yields (no daemon,
  /// or it went): NaN, which no limit accepts and no distance equals; test
  /// for it with std::isnan().
  static constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

  /// An unbound sonar: no daemon call.
  hibSonar();
  /// A sonar on the Broadcom lines @p trig and @p echo: init() with them
  /// (half a second).
  hibSonar(hibrix::bcm_t trig, hibrix::bcm_t echo);
  /// Stops the measuring worker and waits for it to end (at most one cycle).
  /// Destroyed on the worker's own thread (from a value_changed slot), it
  /// does not wait: the worker ends when the slot returns, touching nothing
  /// of the sonar.
  ~hibSonar() override;
  hibSonar(const hibSonar&) = delete;
  hibSonar& operator=(const hibSonar&) = delete;

  /// Sets up both pins with the trigger low and lets the sensor settle: returns
  /// after half a second.
  void init(hibrix::bcm_t trig, hibrix::bcm_t echo);
  /// Measures on a worker thread until stop(), publishing each distance below
  /// max_distance_cm. Returns at once. One worker per sonar: while one runs
  /// (also one that was stopped but has not yet ended) no second is started;
  /// that worker goes on measuring with the new limit.
  /// @param max_distance_cm the limit, in centimetres: farther readings are dropped
  void start(double max_distance_cm);
  /// Returns at once; the worker ends after the measurement under way and its pause.
  void stop();
  /// One measurement on the calling thread, in centimetres. timeout_ms bounds
  /// the wait for the echo to rise; an echo that never rises gives the small
  /// distance of the time between two tick readings. An echo that does not fall
  /// within kNoEchoMillis, or is timed longer than that, gives kNoEcho. A
  /// level or tick read that fails gives kFailed (NaN), never a distance.
  double distance(int timeout_ms);

  /// What the measuring worker does with each distance: one below the limit
  /// is stored in value and emitted through value_changed, changed or not;
  /// others (kNoEcho, kFailed among them) are dropped. Returns whether it was published.
  bool report(double distance_cm, double max_distance_cm);

  /// The echo's length in microseconds, in unsigned 32-bit arithmetic so that a
  /// wrap of the daemon's tick between the two readings does no harm.
  static uint32_t echo_interval(uint32_t rise_tick, uint32_t fall_tick);
  /// Half the sound's round trip at 340.29 m/s, in centimetres.
  static double distance_from_interval(uint32_t interval_us);

 private:
  struct Worker;
  static void measure(hibSonar* sonar, std::shared_ptr<Worker> worker);
  // Under the worker lock: false (and the worker is marked ended) once running
  // is clear; otherwise hands out the limit for the next cycle.
  static bool keep_measuring(hibSonar* sonar, Worker& worker, double& max_distance_cm);

  // Shared with the measuring worker, so that the worker can still end in
  // order once a slot on its thread has destroyed the sonar.
  std::shared_ptr<Worker> worker;
};
