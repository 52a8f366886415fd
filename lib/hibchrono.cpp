/*
 * Keeps a single start point and subtracts it from a fresh clock reading each time, so taking a
 * reading never disturbs the measurement.
 */
#include "hibchrono.h"

namespace {

hibChrono::time_point now() {
  // The system clock's own tick may not be a nanosecond; the cast fixes the unit that the
  // divisions by 1000000 and 1000 rely on.
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

}  // namespace

hibChrono::hibChrono() : start_point(now()) {}

void hibChrono::start() { start_point = now(); }

double hibChrono::elapsed_millis() const { return whole_millis(nanoseconds_since_start()); }

double hibChrono::elapsed_micros() const { return whole_micros(nanoseconds_since_start()); }

// Integer division in C++ truncates toward zero, which is the rounding wanted.
double hibChrono::whole_millis(int64_t nanoseconds) { return static_cast<double>(nanoseconds / 1000000); }

double hibChrono::whole_micros(int64_t nanoseconds) { return static_cast<double>(nanoseconds / 1000); }

int64_t hibChrono::nanoseconds_since_start() const { return (now() - start_point).count(); }
