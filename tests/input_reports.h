// Helpers for the input device suites: a thread-safe record of a signal's
// emissions, and a wait that ends once every report of earlier line changes
// has been handled.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hibcall.h"
#include "hibpin.h"
#include "sim_fixture.h"

namespace inputtest {

// What a signal emitted, in order. The record outlives the signal's slot, so
// it may be declared before or after the device it listens to.
template <typename T>
class Emissions {
 public:
  explicit Emissions(sigslot::signal<T>& signal) : record_(std::make_shared<Record>()) {
    std::shared_ptr<Record> record = record_;
    signal.connect([record](T value) {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->values.push_back(value);
    });
  }

  std::vector<T> values() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->values;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->values.size();
  }
  bool wait_for(size_t count, double timeout_s = 10.0) const {
    return hibtest::wait_until([&] { return size() >= count; }, timeout_s);
  }

 private:
  struct Record {
    std::mutex mutex;
    std::vector<T> values;
  };
  std::shared_ptr<Record> record_;
};

// A line no test uses for anything else.
constexpr unsigned kSpareLine = 26;

// Counts the reports of one line that reach the program, by level. The client
// library refuses a second callback with the same line, edge and function, so
// a watcher on a device's line must ask for an edge the device does not.
class LineWatcher : public hibCall {
 public:
  LineWatcher(unsigned gpio, hibrix::edge_t edge) : pin_(hibrix::bcm_t(gpio), hibrix::PUD_UP) {
    EXPECT_GE(pin_.set_callback(this, edge), 0);
    pin_.set_glitch_filter(500);
  }
  void trigger(hibrix::bcm_t, unsigned level) override {
    if (level < 3) ++counts_[level];
  }
  unsigned count(unsigned level) const { return counts_[level]; }

 private:
  std::atomic<unsigned> counts_[3] = {{0}, {0}, {0}};
  hibPinIn pin_;  // last, so its callback is cancelled before the rest goes
};

// The client library hands reports to the program in the board's order, on
// one thread. A pulse on a spare line, filtered like the lines under test, is
// reported after every change made before it; once its rise has arrived, so
// has every earlier report, and nothing more is on its way.
//
// It also brings the client library's idea of every line's level up to date.
// The client learns levels only from reports (and once, when it connects),
// and a line changes unreported while nothing watches it -- as every input
// device's own line does when its init switches the pull-up on. The first
// change of such a line would then look like no change to the client and
// reach no callback. Every report carries all levels, so after this one the
// client knows them. (Hence the pulse: its fall may be lost that way, its
// rise never is.)
inline void sync_reports() {
  LineWatcher watcher(kSpareLine, hibrix::EDGE_EITHER);
  hibtest::board().drivers().drive(kSpareLine, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // longer than the filter
  hibtest::board().drivers().release(kSpareLine);
  EXPECT_TRUE(hibtest::wait_until([&] { return watcher.count(1) >= 1; }, 10.0))
      << "the spare line's report never came";
}

}  // namespace inputtest
