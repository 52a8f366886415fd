// A stopwatch on the system's wall clock: whole milliseconds or microseconds
// since the last start.
#pragma once

#include <chrono>
#include <cstdint>

class hibChrono {
 public:
  // Nanosecond ticks in a signed 64-bit count since the clock's epoch.
  using time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

  hibChrono();
  virtual ~hibChrono() = default;

  // Starts again from now; there is no stop and no pause.
  void start();
  double elapsed_millis() const;
  double elapsed_micros() const;

  // A signed nanosecond difference in whole units, truncated toward zero
  // (so -1.5 ms reads -1): what the two readings return.
  static double whole_millis(int64_t nanoseconds);
  static double whole_micros(int64_t nanoseconds);

 private:
  int64_t nanoseconds_since_start() const;

  time_point start_point;
};
