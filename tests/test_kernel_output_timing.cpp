// The kernel backend's timed outputs over a chip that records every write
// and can be made slow: a write held up (the timing thread late) still
// leaves every servo pulse made at its width, and a trigger's width is timed
// from its rise, not added to the time the writes take.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pigcdev/kernel_backend.hpp"
#include "pigd/wire_errors.hpp"

namespace {

using namespace pigd;
using namespace pigd::cdev;
using Clock = std::chrono::steady_clock;

// Lines in memory; writes can be held up, as a kernel that takes long to
// return (or a thread put off the processor) holds them.
class RecordingChip : public LineChip {
 public:
  struct Slowness {
    std::vector<unsigned> stalled;      // these writes of the line (1 = the first) ...
    std::chrono::microseconds stall{};  // ... return this much later
    std::chrono::microseconds every{};  // and every write of the line this much later
  };

  std::string label() const override { return "recording"; }
  unsigned line_count() const override { return 54; }
  int line_info(unsigned, LineInfo& info) override {
    info = LineInfo{};
    return 0;
  }
  int claim(unsigned offset, const LineSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (settings.output) levels_[offset] = settings.level ? 1 : 0;
    return 0;
  }
  void release(unsigned) override {}
  int get_value(unsigned offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(levels_[offset]);
  }
  int set_value(unsigned offset, unsigned level) override {
    std::chrono::microseconds hold{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      levels_[offset] = level;
      const unsigned n = ++writes_[offset];
      const Slowness& slow = slowness_[offset];
      const bool stalled = std::find(slow.stalled.begin(), slow.stalled.end(), n) != slow.stalled.end();
      hold = slow.every + (stalled ? slow.stall : std::chrono::microseconds{});
      written_[offset].push_back(Clock::now());
    }
    const auto until = Clock::now() + hold;
    while (Clock::now() < until) {
    }
    return 0;
  }
  int wait_edges(int timeout_ms, std::vector<EdgeEvent>&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return wake_; });
    wake_ = false;
    return 0;
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    woken_.notify_all();
  }
  int reopen() override { return 0; }

  // When each write of the line began.
  std::vector<Clock::time_point> written(unsigned offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_[offset];
  }
  void slow(unsigned offset, Slowness slowness) {
    std::lock_guard<std::mutex> lock(mutex_);
    slowness_[offset] = slowness;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  std::map<unsigned, unsigned> levels_;
  std::map<unsigned, unsigned> writes_;
  std::map<unsigned, Slowness> slowness_;
  std::map<unsigned, std::vector<Clock::time_point>> written_;
};

class OutputTimingTest : public ::testing::Test {
 protected:
  // No train here falls behind so far that it would skip periods unless
  // the test says.
  void start(uint64_t max_lag_us = 10000000) {
    auto recording = std::make_unique<RecordingChip>();
    chip = recording.get();
    KernelDevices devices;
    devices.chip = std::move(recording);
    devices.timing.max_lag_us = max_lag_us;
    devices.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
    backend = std::make_unique<KernelBackend>(std::move(devices));
  }

  // The line's reports (the daemon's own changes, stamped when made) gather
  // as (tick, level) pairs.
  void watch(unsigned gpio) {
    uint64_t serial = 0;
    const int handle = backend->notify().notify_open_batches(
        [this, gpio](const Report* r, size_t n) {
          std::lock_guard<std::mutex> lock(mutex);
          for (size_t i = 0; i < n; ++i) {
            if (r[i].flags != 0) continue;
            const unsigned level = (r[i].level >> gpio) & 1u;
            if (changes.empty() ? level == 1 : level != changes.back().level) changes.push_back({r[i].tick, level});
          }
          arrived.notify_all();
        },
        serial);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(backend->notify().notify_begin(unsigned(handle), 1u << gpio), 0);
  }
  struct Change {
    uint32_t tick;
    unsigned level;
  };
  // The pulses made once `count` changes came (they begin with a rise).
  std::vector<Change> wait_changes(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(60), [&] { return changes.size() >= count; });
    return changes;
  }

  size_t log_lines_with(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return size_t(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // What the backend's threads write into is declared first, so that the
  // backend (and its threads) is gone before any of it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Change> changes;
  std::vector<std::string> log;
  RecordingChip* chip = nullptr;
  std::unique_ptr<KernelBackend> backend;
};

TEST_F(OutputTimingTest, AWakeUpLatePastWholeServoPulsesStillMakesEachAtItsWidth) {
  constexpr unsigned kGpio = 5, kWidthUs = 1500, kFrameUs = 20000;
  // The second pulse's fall returns ten frames late: the pulses due
  // meanwhile are late, not gone.
  start();
  chip->slow(kGpio, {{4}, std::chrono::milliseconds(200), {}});
  watch(kGpio);
  ASSERT_EQ(backend->pwm().set_servo_pulsewidth(kGpio, kWidthUs), 0);
  constexpr size_t kPulses = 40;
  const std::vector<Change> made = wait_changes(2 * kPulses);
  ASSERT_GE(made.size(), 2 * kPulses) << "pulses stopped coming";
  ASSERT_EQ(backend->pwm().set_servo_pulsewidth(kGpio, 0), 0);
  for (size_t i = 0; i + 1 < 2 * kPulses; i += 2) {
    ASSERT_EQ(made[i].level, 1u);
    EXPECT_GE(uint32_t(made[i + 1].tick - made[i].tick), kWidthUs) << "pulse " << i / 2 << " cut short";
  }
  // Once the train has caught up its rises are on the frame grid again, so
  // the frames between the first and the last rise are the pulses due.
  const uint32_t span = made[2 * (kPulses - 1)].tick - made[0].tick;
  EXPECT_EQ(std::lround(double(span) / kFrameUs) + 1, long(kPulses)) << "pulses missing";
}

TEST_F(OutputTimingTest, ATrainTooFarBehindSkipsWholePeriodsAndSaysSoOnce) {
  constexpr unsigned kGpio = 6, kWidthUs = 1000;
  start(50000);
  // Two writes held up 200 ms each, four times the bound.
  chip->slow(kGpio, {{4, 14}, std::chrono::milliseconds(200), {}});
  watch(kGpio);
  ASSERT_EQ(backend->pwm().set_servo_pulsewidth(kGpio, kWidthUs), 0);
  const std::vector<Change> made = wait_changes(40);
  ASSERT_GE(made.size(), 40u) << "pulses stopped coming";
  ASSERT_EQ(backend->pwm().set_servo_pulsewidth(kGpio, 0), 0);
  for (size_t i = 0; i + 1 < 40; i += 2)
    EXPECT_GE(uint32_t(made[i + 1].tick - made[i].tick), kWidthUs) << "pulse " << i / 2 << " cut short";
  EXPECT_EQ(log_lines_with("gpio 6: the pulses fell more than 50 ms behind"), 1u);
}

// Each write returns 300 µs after it changed the line, as on a slow kernel:
// a 100 µs pulse then lasts as long as its rise's write, not as long as
// both writes and the pulse together.
TEST_F(OutputTimingTest, ATriggersWidthRunsFromItsRise) {
  constexpr unsigned kGpio = 7, kPulseUs = 100;
  constexpr auto kWrite = std::chrono::microseconds(300);
  start();
  ASSERT_EQ(backend->lines().set_mode(kGpio, 1), 0);
  chip->slow(kGpio, {{}, {}, kWrite});
  watch(kGpio);
  constexpr int kPulses = 5;
  for (int i = 0; i < kPulses; ++i) ASSERT_EQ(backend->lines().trigger(kGpio, kPulseUs, 1), 0);
  const std::vector<Change> made = wait_changes(2 * kPulses);
  ASSERT_EQ(made.size(), size_t(2 * kPulses));
  // As the daemon stamps them, no pulse is shorter than asked.
  for (size_t i = 0; i + 1 < made.size(); i += 2) EXPECT_GE(uint32_t(made[i + 1].tick - made[i].tick), kPulseUs);
  // On the line, the shortest is well below the writes' and the pulse's sum
  // (the others may have been put off the processor).
  const std::vector<Clock::time_point> written = chip->written(kGpio);
  ASSERT_EQ(written.size(), size_t(2 * kPulses));
  auto shortest = std::chrono::microseconds::max();
  for (size_t i = 0; i + 1 < written.size(); i += 2)
    shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(written[i + 1] - written[i]));
  EXPECT_LT(shortest, kWrite + std::chrono::microseconds(kPulseUs));
}

// TRIG takes 1-100 µs: a pulse made reports its rise and its fall, stamped
// at least its length apart; a length refused writes nothing.
TEST_F(OutputTimingTest, ATriggerReportsItsRiseAndFallOrIsRefusedWhole) {
  constexpr unsigned kGpio = 9;
  start();
  ASSERT_EQ(backend->lines().set_mode(kGpio, 1), 0);
  watch(kGpio);
  struct Case {
    unsigned pulse_us;
    int rc;
  };
  const Case cases[] = {{0, wire::kBadPulselen}, {101, wire::kBadPulselen}, {150, wire::kBadPulselen},
                        {1, 0},                  {100, 0},                   {37, 0}};
  size_t pulses = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(backend->lines().trigger(kGpio, c.pulse_us, 1), c.rc) << c.pulse_us << " us";
    if (c.rc != 0) continue;
    ++pulses;
    const std::vector<Change> made = wait_changes(2 * pulses);
    ASSERT_EQ(made.size(), 2 * pulses) << c.pulse_us << " us: its rise and fall reported";
    EXPECT_EQ(made[2 * pulses - 2].level, 1u);
    EXPECT_EQ(made[2 * pulses - 1].level, 0u);
    EXPECT_GE(made[2 * pulses - 1].tick - made[2 * pulses - 2].tick, c.pulse_us);
  }
  EXPECT_EQ(chip->written(kGpio).size(), 2 * pulses) << "a refused trigger wrote the line";
}

// A trigger on a line that runs PWM: both keep going, the trigger's edges
// among the train's.
TEST_F(OutputTimingTest, ATriggerOnAPwmLineLeavesThePwmRunning) {
  constexpr unsigned kGpio = 8;
  start();
  watch(kGpio);
  ASSERT_EQ(backend->pwm().set_pwm_frequency(kGpio, 4000), 4000);
  ASSERT_EQ(backend->pwm().set_pwm_dutycycle(kGpio, 64), 0);
  ASSERT_EQ(backend->lines().trigger(kGpio, 100, 1), 0);
  const size_t after_trigger = wait_changes(1).size();
  EXPECT_GT(wait_changes(after_trigger + 20).size(), after_trigger + 19) << "the PWM stopped";
  EXPECT_EQ(backend->pwm().pwm_dutycycle(kGpio), 64);
}

}  // namespace
