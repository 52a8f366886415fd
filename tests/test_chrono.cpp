// The stopwatch: whole milliseconds and microseconds, truncated toward zero.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "hibchrono.h"

namespace {

TEST(Chrono, ReadingsDropTheFractionOfTheLastUnit) {
  struct Case {
    int64_t nanoseconds;
    double millis, micros;
  };
  // 1999700 ns are 1.9997 ms and 1999.7 us, read as 1 and 1999 where rounding would give 2 and
  // 2000. Rounding down would turn -1500000 ns into -2 ms instead of -1.
  for (const Case c : {Case{0, 0, 0}, Case{999, 0, 0}, Case{999999, 0, 999}, Case{1999700, 1, 1999},
                       Case{2000000, 2, 2000},
                       // The wall clock set back: negative, truncated toward zero as well.
                       Case{-1500000, -1, -1500}, Case{-999, 0, 0}}) {
    EXPECT_EQ(hibChrono::whole_millis(c.nanoseconds), c.millis) << c.nanoseconds << " ns";
    EXPECT_EQ(hibChrono::whole_micros(c.nanoseconds), c.micros) << c.nanoseconds << " ns";
  }
}

// The test's own clock bounds each reading from above, however long the
// test was held up between two lines; 1 ms more for the wall clock's slew.
double millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() + 1;
}

TEST(Chrono, CountsFromConstructionAndFromEachStart) {
  const auto before_construction = std::chrono::steady_clock::now();
  hibChrono chrono;
  const double fresh = chrono.elapsed_millis();
  EXPECT_GE(fresh, 0.0);
  EXPECT_LE(fresh, millis_since(before_construction));

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double millis = chrono.elapsed_millis();
  const double micros = chrono.elapsed_micros();
  EXPECT_GE(millis, 20.0);
  EXPECT_GE(micros, 20000.0);
  EXPECT_EQ(std::floor(millis), millis);
  EXPECT_EQ(std::floor(micros), micros);
  EXPECT_LE(millis, std::floor(chrono.elapsed_micros() / 1000.0));

  const auto before_start = std::chrono::steady_clock::now();
  chrono.start();
  EXPECT_LE(chrono.elapsed_millis(), millis_since(before_start)) << "start() counts from then";
  EXPECT_LE(chrono.elapsed_micros(), 1000 * millis_since(before_start)) << "start() counts from then";
}

}  // namespace
