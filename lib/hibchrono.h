/// @file
/// The stopwatch.
#pragma once

#include <chrono>
#include <cstdint>

/// A stopwatch on the system's wall clock: whole milliseconds or microseconds
/// since the last start.
///
/// It touches no pin and no daemon. Because it reads the wall clock, setting
/// the system time moves its readings (they can even turn negative).
///
/// Example: `examples/stopwatch`.
class hibChrono {
 public:
  /// Nanosecond ticks in a signed 64-bit count since the clock's epoch.
  using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

  /// Starts the stopwatch now.
  hibChrono();
  virtual ~hibChrono() = default;

  /// Starts again from now; there is no stop and no pause.
  void start();
  /// Whole milliseconds since the last start, truncated.
  double elapsed_millis() const;
  /// Whole microseconds since the last start, truncated.
  double elapsed_micros() const;

  /// A signed nanosecond difference in whole milliseconds, truncated toward
  /// zero (so -1.5 ms reads -1): what elapsed_millis() returns.
  static double whole_millis(int64_t nanoseconds);
  /// A signed nanosecond difference in whole microseconds, truncated toward
  /// zero: what elapsed_micros() returns.
  static double whole_micros(int64_t nanoseconds);

 private:
  int64_t nanoseconds_since_start() const;

  time_point start_point;
};
