// A notification handle's writer: a report that finds it idle is written at
// once, however long the pass; reports that come while it writes go out
// together in its next send; the alert-pass pace (the simulator's) waits out
// a pass after every send. A pass of an hour stands for "never" here: a
// report that waited for it would not come within the tests' deadlines.
// With a direct sink, reports held by the thread that pushes them and
// finding the writer idle are written by that thread; what the sink does not
// take goes through the writer, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pigd/notify_channel.hpp"

namespace {

using pigd::NotifyChannel;
using pigd::Report;
using Pace = NotifyChannel::Pace;

constexpr std::chrono::hours kHour{1};

// The batches a channel's sink was given, by their reports' seqnos; with
// `hold_first`, the first send waits in the sink until release().
class RecordingSink {
 public:
  explicit RecordingSink(bool hold_first = false) : holding_(hold_first) {}

  pigd::ReportBatchSink sink() {
    return [this](const Report* reports, size_t count) {
      std::unique_lock<std::mutex> lock(mutex_);
      std::vector<uint16_t> batch;
      for (size_t i = 0; i < count; ++i) batch.push_back(reports[i].seqno);
      batches_.push_back(batch);
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    };
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  bool wait_batches(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return batches_.size() >= count; });
  }
  std::vector<std::vector<uint16_t>> batches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_;
  std::vector<std::vector<uint16_t>> batches_;
};

Report report(uint16_t seqno) {
  Report r{};
  r.seqno = seqno;
  return r;
}

TEST(NotifyChannel, AReportThatFindsTheWriterIdleIsWrittenAtOnceWhateverThePass) {
  RecordingSink recorded;
  NotifyChannel channel(recorded.sink(), Pace::kWhenIdle, kHour);
  // Each pushed once the one before is written: the writer is idle, and
  // none may wait for the pass that began with the send before it.
  for (uint16_t seqno = 0; seqno < 3; ++seqno) {
    channel.push(report(seqno));
    ASSERT_TRUE(recorded.wait_batches(seqno + 1u)) << "report " << seqno << " waited for the pass";
    ASSERT_TRUE(channel.wait_drained(60));
  }
  EXPECT_EQ(recorded.batches(), (std::vector<std::vector<uint16_t>>{{0}, {1}, {2}}));
}

TEST(NotifyChannel, ReportsThatComeWhileTheWriterWritesGoOutTogetherInItsNextSend) {
  RecordingSink recorded(/*hold_first=*/true);
  NotifyChannel channel(recorded.sink(), Pace::kWhenIdle, std::chrono::microseconds(0));
  channel.push(report(0));
  ASSERT_TRUE(recorded.wait_batches(1));  // the writer is in the sink
  for (uint16_t seqno = 1; seqno < 4; ++seqno) channel.push(report(seqno));
  recorded.release();
  ASSERT_TRUE(recorded.wait_batches(2));
  ASSERT_TRUE(channel.wait_drained(60));
  EXPECT_EQ(recorded.batches(), (std::vector<std::vector<uint16_t>>{{0}, {1, 2, 3}}));
}

// What follows a send within its pass waits for the pass's end: for the
// alert-pass pace after every send, for the idle-first pace only when it came
// during the send. Closing the channel ends the wait, dropping what waited.
TEST(NotifyChannel, APaceThatGathersHoldsReportsUntilThePassEnds) {
  const struct {
    const char* what;
    Pace pace;
    bool pushed_during_the_send;
  } cases[] = {
      {"the alert pass, after a send", Pace::kEveryPass, false},
      {"the alert pass, during a send", Pace::kEveryPass, true},
      {"idle first, during a send", Pace::kWhenIdle, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingSink recorded(/*hold_first=*/c.pushed_during_the_send);
    NotifyChannel channel(recorded.sink(), c.pace, kHour);
    channel.push(report(0));
    ASSERT_TRUE(recorded.wait_batches(1));
    if (c.pushed_during_the_send) {
      channel.push(report(1));
      recorded.release();
    } else {
      ASSERT_TRUE(channel.wait_drained(60));
      channel.push(report(1));
    }
    // A correct writer holds report 1 for the hour: whatever the machine's
    // load, it cannot have been written by now.
    EXPECT_FALSE(channel.wait_drained(0.2));
    channel.close();
    channel.join();
    EXPECT_EQ(recorded.batches().size(), 1u);
  }
}

// One log of what went out, in order: "d5,6" reports 5 and 6 written
// directly, "b5,6" by the writer ("b" with none: the rest of what the
// direct sink started). The direct sink answers from a script, then writes
// everything.
class DirectLog {
 public:
  explicit DirectLog(std::vector<pigd::DirectWrite> script) : script_(std::move(script)) {}

  pigd::ReportDirectSink direct() {
    return [this](const Report* reports, size_t count) {
      std::lock_guard<std::mutex> lock(mutex_);
      const pigd::DirectWrite made = next_ < script_.size() ? script_[next_++] : pigd::DirectWrite::kWritten;
      if (made != pigd::DirectWrite::kNotNow) events_.push_back(seqnos("d", reports, count));
      return made;
    };
  }
  pigd::ReportBatchSink batches() {
    return [this](const Report* reports, size_t count) {
      std::unique_lock<std::mutex> lock(mutex_);
      events_.push_back(seqnos("b", reports, count));
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
    };
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  bool wait_events(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  static std::string seqnos(const char* way, const Report* reports, size_t count) {
    std::string event = way;
    for (size_t i = 0; i < count; ++i) event += (i ? "," : "") + std::to_string(reports[i].seqno);
    return event;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<pigd::DirectWrite> script_;
  size_t next_ = 0;
  bool holding_ = false;
  std::vector<std::string> events_;
};

// Reports 0-2 pushed between hold_direct() and write_held(), each hold once
// the one before has gone out, so the writer is idle each time: the direct
// sink is asked first, the writer takes what it refused, and the rest of
// what it started before anything after it. Reports pushed outside a hold
// go to the writer.
TEST(NotifyChannel, HeldReportsGoToTheDirectSinkWhenTheWriterIsIdle) {
  using pigd::DirectWrite;
  const struct {
    const char* what;
    Pace pace;
    size_t pushes_per_hold;  // 0: no hold
    std::vector<DirectWrite> script;
    std::vector<std::string> expected;
  } cases[] = {
      {"all direct", Pace::kWhenIdle, 1, {}, {"d0", "d1", "d2"}},
      {"one hold, one write", Pace::kWhenIdle, 3, {}, {"d0,1,2"}},
      {"refused, then direct", Pace::kWhenIdle, 1, {DirectWrite::kNotNow}, {"b0", "d1", "d2"}},
      {"a refused hold goes whole to the writer", Pace::kWhenIdle, 3, {DirectWrite::kNotNow}, {"b0,1,2"}},
      {"started: its rest before the next",
       Pace::kWhenIdle,
       1,
       {DirectWrite::kStarted, DirectWrite::kStarted},
       {"d0", "b", "d1", "b", "d2"}},
      {"not held", Pace::kWhenIdle, 0, {}, {"b0", "b1", "b2"}},
      {"the alert pass never writes directly", Pace::kEveryPass, 1, {}, {"b0", "b1", "b2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DirectLog log(c.script);
    NotifyChannel channel(log.batches(), c.pace, std::chrono::microseconds(0), log.direct());
    const size_t per_hold = std::max<size_t>(c.pushes_per_hold, 1);
    for (uint16_t seqno = 0; seqno < 3; seqno = uint16_t(seqno + per_hold)) {
      if (c.pushes_per_hold > 0) channel.hold_direct();
      for (size_t i = 0; i < per_hold; ++i) channel.push(report(uint16_t(seqno + i)));
      if (c.pushes_per_hold > 0) channel.write_held();
      ASSERT_TRUE(channel.wait_drained(60));
    }
    EXPECT_EQ(log.events(), c.expected);
  }
}

// While the writer writes, or while reports wait for it, nothing is held
// for the direct sink: a report must not pass those before it.
TEST(NotifyChannel, NoReportIsWrittenDirectlyWhileOthersWaitForTheWriter) {
  DirectLog log({pigd::DirectWrite::kNotNow});
  NotifyChannel channel(log.batches(), Pace::kWhenIdle, std::chrono::microseconds(0), log.direct());
  const auto held_push = [&channel](std::vector<uint16_t> seqnos) {
    channel.hold_direct();
    for (uint16_t seqno : seqnos) channel.push(report(seqno));
    channel.write_held();
  };
  log.hold();
  held_push({0});  // refused: the writer takes it, and is held
  ASSERT_TRUE(log.wait_events(1));
  held_push({1, 2});
  log.release();
  ASSERT_TRUE(channel.wait_drained(60));
  held_push({3});  // idle again
  ASSERT_TRUE(channel.wait_drained(60));
  EXPECT_EQ(log.events(), (std::vector<std::string>{"b0", "b1,2", "d3"}));
}

}  // namespace
