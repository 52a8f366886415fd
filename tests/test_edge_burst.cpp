// The edge thread's choice between writing a pass's reports itself and
// leaving them to the handles' writers, on made-up timestamps (ns).
#include <gtest/gtest.h>

#include "edge_burst.hpp"

namespace {

using pigd::cdev::EdgeBurst;

constexpr uint64_t kQuiet = 900000;
constexpr uint64_t kStart = 1000000000;

// After a lone edge at kStart whose reports the thread began writing at
// kStart + 200 µs: the next pass's events, and whether they are a burst.
TEST(EdgeBurstTest, EdgesSeveralAtOnceOrMadeDuringAWriteAreABurst) {
  const struct {
    const char* what;
    size_t count;
    uint64_t first, last;
    bool burst;
  } cases[] = {
      {"one edge made during the write (a client's answer)", 1, kStart + 250000, kStart + 250000, false},
      {"one edge long after", 1, kStart + 5000000, kStart + 5000000, false},
      {"one edge made before the write began", 1, kStart + 150000, kStart + 150000, true},
      {"two edges at once", 2, kStart + 5000000, kStart + 5000010, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EdgeBurst burst(kQuiet);
    ASSERT_FALSE(burst.take(1, kStart, kStart));
    burst.writes_from(kStart + 200000);
    EXPECT_EQ(burst.take(c.count, c.first, c.last), c.burst);
  }
}

// A burst lasts, one edge a pass or not, until the lines have been quiet
// for a pass after its last edge; while it lasts the thread reads its
// events a quarter of a pass at a time.
TEST(EdgeBurstTest, ABurstLastsUntilTheLinesHaveBeenQuietForAPass) {
  EdgeBurst burst(kQuiet);
  EXPECT_TRUE(burst.take(3, kStart, kStart + 20000));
  EXPECT_EQ(burst.read_pause_ns(), kQuiet / 4);
  EXPECT_TRUE(burst.take(1, kStart + 800000, kStart + 800000)) << "less than a pass after the last";
  EXPECT_TRUE(burst.take(1, kStart + 1600000, kStart + 1600000)) << "less than a pass after the last";
  EXPECT_FALSE(burst.take(1, kStart + 1600000 + kQuiet, kStart + 1600000 + kQuiet));
  EXPECT_EQ(burst.read_pause_ns(), 0u) << "a lone edge's pass";
}

}  // namespace
