// A notification handle's reports leave in batches, as the daemon writes
// them: a burst of changes reaches the connection in a few sends, whole and
// in order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pigd/session.hpp"
#include "pigd/wire_message.hpp"
#include "pigd/wire_report.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

TEST(ReportBatches, ABurstOfChangesGoesOutInAFewWholeSendsInOrder) {
  Board board;
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> sends;
  Session session(board, 1, [&](const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    sends.emplace_back(data, data + count);
  });
  const std::vector<uint8_t> noib = wire::request_bytes(wire::kNoib);
  ASSERT_TRUE(session.feed(noib.data(), noib.size()));
  ASSERT_EQ(board.notify().notify_begin(0, 1u << 4), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(sends.size(), 1u) << "the answer to NOIB";
    sends.clear();
  }

  constexpr int kChanges = 200;
  board.timer().schedule_at(board.system().now_us() + 1000, [&] {
    for (int i = 0; i < kChanges; ++i) board.lines().write(4, unsigned(i & 1));
  });
  ASSERT_TRUE(hibtest::wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    size_t bytes = 0;
    for (const auto& send : sends) bytes += send.size();
    return bytes >= kChanges * wire::kReportBytes;
  }));
  ASSERT_TRUE(board.notify().wait_reports_delivered());
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<uint8_t> all;
  for (const auto& send : sends) {
    EXPECT_EQ(send.size() % wire::kReportBytes, 0u) << "whole reports in each send";
    all.insert(all.end(), send.begin(), send.end());
  }
  ASSERT_EQ(all.size(), kChanges * wire::kReportBytes);
  EXPECT_LT(sends.size(), size_t(kChanges) / 4) << "batches, not one send a report";
  for (int i = 0; i < kChanges; ++i) {
    const wire::Report report = wire::decode_report(all.data() + i * wire::kReportBytes);
    EXPECT_EQ(report.seqno, i);
    EXPECT_EQ((report.level >> 4) & 1, unsigned(i & 1)) << "level of 4 in report " << i;
  }
}

}  // namespace

namespace {

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace

// Readers that never read hold their queues full (the most each may hold);
// once they are closed the memory is given back, so such readers coming and
// going do not make the simulator grow.
TEST(ReportBatches, TheQueuesOfReadersThatNeverReadAreGivenBackWhenTheyClose) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory for its own checks";
#endif
  pigd::sim::Board board;
  constexpr unsigned kReaders = 16;
  constexpr size_t kReports = 300000;  // past the most a queue holds
  size_t before = 0;
  for (int round = 0; round < 3; ++round) {
    // Shared with the sinks: a writer may finish its call after the round.
    const auto stuck = std::make_shared<std::mutex>();
    std::unique_lock<std::mutex> hold(*stuck);
    std::vector<int> handles;
    for (unsigned i = 0; i < kReaders; ++i) {
      // A sink that does not return until the round is over: a reader that does not read.
      const int handle = board.notify().notify_open([stuck](unsigned, unsigned, uint32_t, uint32_t) {
        std::lock_guard<std::mutex> wait(*stuck);
      });
      ASSERT_GE(handle, 0);
      ASSERT_EQ(board.notify().notify_begin(unsigned(handle), 1u << 8), 0);
      handles.push_back(handle);
    }
    // From another thread, as a connection's commands make reports.
    std::thread([&] {
      for (size_t i = 0; i < kReports; ++i) board.notify().inject_watchdog(8);
    }).join();
    const size_t full = resident_bytes();
    for (int handle : handles) EXPECT_EQ(board.notify().notify_close_without_wait(unsigned(handle)), 0);
    hold.unlock();
    const size_t closed = resident_bytes();
    if (round == 0) before = closed;
    // Each round holds over 50 MB of reports while the readers are stuck.
    EXPECT_GT(full, closed + 30 * 1024 * 1024) << "round " << round << ": the queues were not given back";
    EXPECT_LT(closed, before + 16 * 1024 * 1024) << "round " << round << ": it grows with each round";
  }
}
