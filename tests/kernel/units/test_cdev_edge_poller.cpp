#include "sim_chip.hpp"

#include <pigcdev/cdev_edge_poller.hpp>
#include <pigcdev/cdev_gpio_chip.hpp>
#include <pigcdev/cdev_line_request.hpp>
#include <pigcdev/cdev_tick.hpp>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <poll.h>
#include <thread>
#include <vector>

using pigd::cdev::EdgeEvent;
using pigd::cdev::EdgeFailure;
using pigd::cdev::EdgePoller;
using pigd::cdev::GpioChip;
using pigd::cdev::LineBias;
using pigd::cdev::LineRequest;
using pigd::cdev::LineSettings;
using pigd::cdev::MonotonicTick;
using pigd::cdev::Status;
using testbed::SimChip;

namespace {

struct Received {
  EdgeEvent event;
  uint64_t received_ns;
};

// Lines with both edges detected, starting low, and a thread that waits on
// a poller of their events and hands each to the test as it comes.
class EdgePollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TESTBED();
    ASSERT_TRUE(GpioChip::open(SimChip::path(), chip_));
  }
  void TearDown() override {
    stopping_ = true;
    poller_.wake();
    if (waiter_thread_.joinable()) waiter_thread_.join();
  }

  LineRequest& edged(unsigned offset) {
    LineSettings settings;
    settings.bias = LineBias::pull_down;
    settings.edges = true;
    auto& line = lines_[offset];
    const Status status = LineRequest::request(*chip_, offset, settings, "edge-test", line);
    EXPECT_TRUE(status) << status.message();
    return *line;
  }

  // `also` runs on the waiting thread after each event is recorded.
  void start_waiting(std::function<void(const EdgeEvent&)> also = nullptr) {
    waiter_thread_ = std::thread([this, also] {
      std::vector<EdgeEvent> events;
      std::vector<EdgeFailure> failures;
      while (!stopping_) {
        events.clear();
        failures.clear();
        poller_.wait(EdgePoller::kRecheckMs, events, failures);
        const uint64_t now = MonotonicTick::now_ns();
        for (const EdgeEvent& event : events) {
          waiter_.update([&] { events_.push_back({event, now}); });
          if (also) also(event);
        }
        for (const EdgeFailure& failure : failures)
          waiter_.update([&] { failures_.emplace_back(failure.offset, failure.status); });
      }
    });
  }

  size_t count_of(unsigned offset) {
    size_t n = 0;
    for (const auto& r : events_) n += r.event.offset == offset;
    return n;
  }

  bool wait_for(unsigned offset, size_t count) {
    return waiter_.wait([&] { return count_of(offset) >= count; });
  }

  std::vector<Received> events_of(unsigned offset) {
    std::lock_guard<std::mutex> lock(waiter_.mutex());
    std::vector<Received> out;
    for (const auto& r : events_) if (r.event.offset == offset) out.push_back(r);
    return out;
  }

  std::unique_ptr<GpioChip> chip_;
  std::map<unsigned, std::unique_ptr<LineRequest>> lines_;
  testbed::Waiter waiter_;
  std::vector<Received> events_;
  std::vector<std::pair<unsigned, Status>> failures_;
  EdgePoller poller_;
  std::atomic<bool> stopping_{false};
  std::thread waiter_thread_;  // stopped (TearDown) before the lines go
};

}  // namespace

TEST_F(EdgePollerTest, EachEdgeComesWithItsLevelTimestampTickAndSequence) {
  start_waiting();
  poller_.watch(20, edged(20).fd());
  poller_.watch(21, edged(21).fd());
  // Each edge waited for before the next: faster ones the kernel may merge.
  std::vector<uint64_t> written_ns;
  for (size_t i = 0; i < 6; ++i) {
    written_ns.push_back(MonotonicTick::now_ns());
    ASSERT_TRUE(SimChip::pull(20, i % 2 == 0));
    ASSERT_TRUE(wait_for(20, i + 1));
  }
  ASSERT_TRUE(SimChip::pull(21, true));
  ASSERT_TRUE(wait_for(21, 1));

  const auto events = events_of(20);
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    const EdgeEvent& e = events[i].event;
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(e.level, i % 2 == 0);
    EXPECT_EQ(e.line_seqno, i + 1);
    EXPECT_EQ(e.missed, 0u);
    // Stamped after its pull was written, on the clock the poller's caller reads.
    EXPECT_GE(e.timestamp_ns, written_ns[i]);
    EXPECT_LE(e.timestamp_ns, events[i].received_ns);
    EXPECT_EQ(e.tick, static_cast<uint32_t>(e.timestamp_ns / 1000));
    if (i > 0) {
      EXPECT_GT(e.timestamp_ns, events[i - 1].event.timestamp_ns);
    }
  }
  // The tick read now is the event's tick plus the time since (mod 2^32).
  const uint32_t since = MonotonicTick::now() - events.back().event.tick;
  EXPECT_LT(since, 1u << 31);
  const auto other = events_of(21);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_TRUE(other[0].event.level);
  EXPECT_EQ(other[0].event.line_seqno, 1u);
  EXPECT_TRUE(failures_.empty());
}

TEST_F(EdgePollerTest, NoEventTheKernelDeliversIsLost) {
  // As fast as the writes go; fewer than the kernel buffers, so even a
  // waiter held up all along loses none. The kernel may merge edges that
  // come faster than its own handler: what counts is that every event it
  // numbered arrives, in order.
  start_waiting();
  poller_.watch(22, edged(22).fd());
  const int writes = 1000;
  for (int i = 0; i < writes; ++i) ASSERT_TRUE(SimChip::pull(22, i % 2 == 0));
  // The last write pulled it down; wait for an event of that level.
  ASSERT_TRUE(waiter_.wait([&] {
    return !events_.empty() && events_.back().event.offset == 22 && !events_.back().event.level &&
           events_.back().event.line_seqno == count_of(22);
  }));
  const auto events = events_of(22);
  for (size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(events[i].event.line_seqno, i + 1) << "event " << i;
    ASSERT_EQ(events[i].event.missed, 0u) << "event " << i;
  }
  RecordProperty("events", static_cast<int>(events.size()));
}

TEST_F(EdgePollerTest, AnUnwatchedLineIsNoLongerReadWhicheverThreadUnwatchedIt) {
  // Line 24 is unwatched by the waiting thread on its first event; line 23
  // from here while a wait may be polling it, and its request closed; line
  // 25 keeps going as the sentinel.
  start_waiting([this](const EdgeEvent& event) {
    if (event.offset == 24) poller_.unwatch(24);
  });
  poller_.watch(23, edged(23).fd());
  poller_.watch(24, edged(24).fd());
  poller_.watch(25, edged(25).fd());
  ASSERT_TRUE(SimChip::pull(24, true));
  ASSERT_TRUE(wait_for(24, 1));
  poller_.unwatch(23);
  lines_.erase(23);
  ASSERT_TRUE(SimChip::pull(23, true));
  ASSERT_TRUE(SimChip::pull(24, false));
  ASSERT_TRUE(SimChip::pull(25, true));
  ASSERT_TRUE(wait_for(25, 1));
  // Events come in order across lines only per read; a second round proves
  // nothing of 23 or 24 was still on its way.
  ASSERT_TRUE(SimChip::pull(25, false));
  ASSERT_TRUE(wait_for(25, 2));
  EXPECT_EQ(count_of(23), 0u);
  EXPECT_EQ(count_of(24), 1u);
  // Watched again, a line's events come again.
  poller_.watch(24, lines_[24]->fd());
  ASSERT_TRUE(SimChip::pull(24, true));
  ASSERT_TRUE(wait_for(24, 2));
}

TEST_F(EdgePollerTest, EventsWaitingOnSeveralLinesComeInTheOrderTheyHappened) {
  // The first event holds the waiting thread between waits while edges
  // happen on three lines, each seen queued by the kernel (its file readable) before
  // the next; they then wait together and come out by timestamp, not in the
  // order of the lines.
  std::mutex hold;
  std::unique_lock<std::mutex> holding(hold);
  start_waiting([&](const EdgeEvent& event) {
    if (event.offset == 26 && event.line_seqno == 1) std::lock_guard<std::mutex> wait_here(hold);
  });
  for (unsigned offset : {26u, 27u, 28u}) poller_.watch(offset, edged(offset).fd());
  ASSERT_TRUE(SimChip::pull(26, true));
  ASSERT_TRUE(wait_for(26, 1));
  const std::pair<unsigned, bool> expected[] = {{26, true}, {28, true}, {26, false}, {27, true}};
  for (size_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(SimChip::pull(expected[i].first, expected[i].second));
    pollfd queued{lines_[expected[i].first]->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&queued, 1, 60000), 1) << "line " << expected[i].first;
  }
  holding.unlock();
  ASSERT_TRUE(waiter_.wait([&] { return events_.size() >= 4; }));
  std::lock_guard<std::mutex> lock(waiter_.mutex());
  ASSERT_EQ(events_.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events_[i].event.offset, expected[i].first) << "event " << i;
    EXPECT_EQ(events_[i].event.level, expected[i].second) << "event " << i;
  }
}
