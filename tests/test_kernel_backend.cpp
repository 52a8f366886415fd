// The kernel backend over a fake GPIO chip: edges carry the kernel's
// timestamps into the reports and through the glitch filter, a line another
// program holds and a chip that goes away answer the daemon's codes with a
// log line (once, then counted), and what the kernel cannot do answers its
// code.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "pigcdev/kernel_backend.hpp"
#include "pigcdev/pwm_line_routes.hpp"
#include "pigd/wire_errors.hpp"

namespace {

using namespace pigd;
using namespace pigd::cdev;

uint64_t monotonic_now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Lines held in memory; edges the test pushes come out of wait_edges.
class FakeChip : public LineChip {
 public:
  struct Line {
    bool held_elsewhere = false;
    bool claimed = false;
    bool output = false;
    unsigned level = 0;
  };

  explicit FakeChip(std::map<unsigned, Line>& lines) : lines_(lines) {}
  std::string label() const override { return "fake"; }
  unsigned line_count() const override { return 54; }
  int line_info(unsigned offset, LineInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return -ENODEV;
    Line& line = lines_[offset];
    info.used = line.held_elsewhere || line.claimed;
    info.output = line.output;
    info.consumer = line.held_elsewhere ? "another" : "";
    return 0;
  }
  // An input's pull sets its level, as gpio-sim's does; where that moves
  // it, the kernel makes an event of the move when told so (bias_event).
  int claim(unsigned offset, const LineSettings& settings) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return -ENODEV;
    Line& line = lines_[offset];
    line.claimed = true;
    if (settings.as_is) return 0;
    line.output = settings.output;
    if (line.output) {
      line.level = settings.level ? 1 : 0;
    } else if (settings.bias == LineBias::pull_up || settings.bias == LineBias::pull_down) {
      const unsigned pulled = settings.bias == LineBias::pull_up ? 1 : 0;
      if (pulled != line.level && settings.edges && bias_event_ns_ != kNoEvent) {
        EdgeEvent made;
        made.offset = offset;
        made.level = pulled != 0;
        made.timestamp_ns = uint64_t(int64_t(monotonic_now_ns()) + bias_event_ns_);
        queue_.push_back(made);
        changed_.notify_all();
      }
      line.level = pulled;
    }
    return 0;
  }
  void release(unsigned offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_[offset].claimed = false;
  }
  int get_value(unsigned offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_ ? -ENODEV : int(lines_[offset].level);
  }
  int set_value(unsigned offset, unsigned level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) return -ENODEV;
    lines_[offset].level = level;
    return 0;
  }
  int wait_edges(int timeout_ms, std::vector<EdgeEvent>& edges) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The chip's going is told once, as the kernel's reader tells it.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return (!queue_.empty() && !held_) || (gone_ && !told_gone_) || woken_; });
    if (held_) return 0;
    woken_ = false;
    edges.assign(queue_.begin(), queue_.end());
    queue_.clear();
    if (!gone_ || told_gone_) return 0;
    told_gone_ = true;
    return -ENODEV;
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }

  // An input's edge at `at_ns` on the monotonic clock.
  void edge(unsigned offset, unsigned level, uint64_t at_ns) { event(offset, level, at_ns); }
  // An edge event as the kernel makes it, its level read after the edge
  // (the line is left at that level), `missed` events dropped before it.
  void event(unsigned offset, unsigned level, uint64_t at_ns, uint32_t missed = 0) {
    EdgeEvent made;
    made.offset = offset;
    made.level = level != 0;
    made.timestamp_ns = at_ns;
    made.missed = missed;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_[offset].level = level;
    queue_.push_back(made);
    changed_.notify_all();
  }
  // Whether a bias that moves an input's level makes an edge event, stamped
  // `after_ns` after the bias was applied (0: before the daemon can read the
  // level back).
  static constexpr int64_t kNoEvent = INT64_MIN;
  // While held, the events wait in the kernel's buffer for the reader.
  void hold_events(bool held) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  void bias_event(int64_t after_ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    bias_event_ns_ = after_ns;
  }
  void remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    changed_.notify_all();
  }
  // The chip back as a new one: its lines unclaimed and low.
  void restore() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = told_gone_ = false;
    for (auto& [offset, line] : lines_) line = Line{line.held_elsewhere};
  }
  int reopen() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_ ? -ENOENT : 0;
  }

 private:
  std::map<unsigned, Line>& lines_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<EdgeEvent> queue_;
  int64_t bias_event_ns_ = kNoEvent;
  bool held_ = false;
  bool gone_ = false;
  bool told_gone_ = false;
  bool woken_ = false;
};

// The kernel's PWM class with channels 0 and 1 (the older processors' two).
class FakePwm : public PwmOutputs {
 public:
  struct Run {
    unsigned channel;
    uint64_t period_ns, duty_ns;
    bool operator==(const Run& o) const { return channel == o.channel && period_ns == o.period_ns && duty_ns == o.duty_ns; }
  };
  explicit FakePwm(std::vector<Run>& runs) : runs_(runs) {}
  int run(unsigned channel, uint64_t period_ns, uint64_t duty_ns) override {
    if (channel > 1) return -ENOENT;
    runs_.push_back({channel, period_ns, duty_ns});
    return 0;
  }
  void stop(unsigned channel) override { runs_.push_back({channel, 0, 0}); }
  std::string where() const override { return "the fake PWM chip"; }

 private:
  std::vector<Run>& runs_;
};

// Lines 12 and 18 driven by channels of the kernel's PWM class.
class FakePwmLines : public PwmLines {
 public:
  struct Run {
    unsigned gpio;
    uint64_t period_ns, duty_ns;
    bool operator==(const Run& o) const { return gpio == o.gpio && period_ns == o.period_ns && duty_ns == o.duty_ns; }
  };
  explicit FakePwmLines(std::vector<Run>& runs) : runs_(runs) {}
  bool serves(unsigned gpio) const override { return gpio == 12 || gpio == 18; }
  int run(unsigned gpio, uint64_t period_ns, uint64_t duty_ns) override {
    runs_.push_back({gpio, period_ns, duty_ns});
    return 0;
  }
  void stop(unsigned gpio) override { runs_.push_back({gpio, 0, 0}); }
  std::string where(unsigned gpio) const override { return "the fake channel of gpio " + std::to_string(gpio); }

 private:
  std::vector<Run>& runs_;
};

uint64_t monotonic_ns() { return monotonic_now_ns(); }

class KernelBackendTest : public ::testing::Test {
 protected:
  KernelBackendTest() { start(false); }

  void start(bool with_pwm_lines) {
    backend.reset();
    auto fake = std::make_unique<FakeChip>(lines);
    chip = fake.get();
    KernelDevices devices;
    devices.chip = std::move(fake);
    devices.pwm = std::make_unique<FakePwm>(pwm_runs);
    if (with_pwm_lines) devices.pwm_lines = std::make_unique<FakePwmLines>(line_runs);
    devices.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back(line);
    };
    backend = std::make_unique<KernelBackend>(std::move(devices));
  }

  // A handle whose reports gather in `reports`: its number, or the error.
  int open_handle() {
    uint64_t serial = 0;
    return backend->notify().notify_open_batches(
        [this](const Report* r, size_t n) {
          std::lock_guard<std::mutex> lock(mutex);
          reports.insert(reports.end(), r, r + n);
          arrived.notify_all();
        },
        serial);
  }
  // Opens a handle watching `bits` whose reports gather in `reports`.
  void watch(uint32_t bits) {
    const int handle = open_handle();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(backend->notify().notify_begin(unsigned(handle), bits), 0);
  }
  bool wait_reports(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return reports.size() >= n; });
  }
  std::string all_log() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
  }

  std::vector<FakePwm::Run> pwm_runs;
  std::vector<FakePwmLines::Run> line_runs;
  std::map<unsigned, FakeChip::Line> lines;
  FakeChip* chip = nullptr;
  std::unique_ptr<KernelBackend> backend;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Report> reports;
  std::vector<std::string> log;
};

TEST_F(KernelBackendTest, ReportsCarryTheKernelsTimestampsInTheirOrder) {
  watch(1u << 4);
  const uint64_t t0 = monotonic_ns();
  chip->edge(4, 1, t0);
  chip->edge(4, 0, t0 + 1000000);
  chip->edge(4, 1, t0 + 1250000);
  ASSERT_TRUE(wait_reports(3));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(reports[0].level & (1u << 4), 1u << 4);
  EXPECT_EQ(reports[1].level & (1u << 4), 0u);
  EXPECT_EQ(uint32_t(reports[1].tick - reports[0].tick), 1000u);
  EXPECT_EQ(uint32_t(reports[2].tick - reports[1].tick), 250u);
  EXPECT_EQ(reports[2].seqno, reports[0].seqno + 2);
}

TEST_F(KernelBackendTest, TheGlitchFilterWorksOnTheKernelsTimes) {
  ASSERT_EQ(backend->notify().set_glitch_filter(5, 2000), 0);
  watch(1u << 5);
  const uint64_t t0 = monotonic_ns();
  chip->edge(5, 1, t0);
  chip->edge(5, 0, t0 + 500000);   // a 500 µs pulse: never reported
  chip->edge(5, 1, t0 + 3000000);  // steady from here on
  ASSERT_TRUE(wait_reports(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].level & (1u << 5), 1u << 5);
}

// The kernel reads an event's level after the edge: a line that changed
// again first gives two events of one level, a pulse within one run of its
// interrupt thread one event of the level before it. Every edge is reported
// all the same, and the reports end at the line's level.
TEST_F(KernelBackendTest, EveryEdgeIsReportedWhateverLevelTheKernelReadForIt) {
  struct Event {
    unsigned level;
    int64_t at_us;  // from the case's start; before it is before the line was claimed
    uint32_t missed;
  };
  struct Reported {
    unsigned level;
    int64_t at_us;
  };
  const struct {
    const char* what;
    unsigned gpio;
    std::vector<Event> events;
    std::vector<Reported> reports;
  } cases[] = {
      {"the second edge before the first's level was read", 6, {{0, 0, 0}, {0, 100, 0}}, {{1, 0}, {0, 100}}},
      {"a train read one edge late",
       7,
       {{0, 0, 0}, {1, 100, 0}, {0, 200, 0}, {0, 300, 0}},
       {{1, 0}, {0, 100}, {1, 200}, {0, 300}}},
      {"a pulse made one event", 8, {{0, 0, 0}}, {{1, 0}, {0, 0}}},
      {"events dropped before the second: its level holds", 9, {{1, 0, 0}, {1, 1000, 2}}, {{1, 0}}},
      {"an event older than the claim", 10, {{0, -5000, 0}, {1, 0, 0}}, {{1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> lock(mutex);
      reports.clear();
    }
    watch(1u << c.gpio);
    const uint64_t t0 = monotonic_ns();
    for (const Event& e : c.events) chip->event(c.gpio, e.level, uint64_t(int64_t(t0) + e.at_us * 1000), e.missed);
    ASSERT_TRUE(wait_reports(c.reports.size()));
    // Long past the time a line is left for the kernel's next event.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reports.size(), c.reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].level >> c.gpio & 1, c.reports[i].level) << "report " << i;
      EXPECT_EQ(int64_t(int32_t(reports[i].tick - reports[0].tick)), c.reports[i].at_us - c.reports[0].at_us)
          << "report " << i;
    }
  }
}

// A new pull, or an output turned input, that moves an input's level is
// one change, reported at the time it was applied, whether the kernel makes
// no event of the move or one stamped before or after the daemon read the
// level back.
TEST_F(KernelBackendTest, ALevelANewPullOrModeMovesIsReportedOnce) {
  const struct {
    const char* what;
    int64_t after_ns;
  } events[] = {
      {"no event", FakeChip::kNoEvent},
      {"an event stamped as the pull was applied", 0},
      {"an event stamped after the level was read", 5000000},
  };
  unsigned gpio = 12;
  for (const auto& event : events) {
    for (const bool by_mode : {false, true}) {
      SCOPED_TRACE(std::string(event.what) + (by_mode ? ", an output turned input" : ", PUD on an input"));
      ++gpio;
      {
        std::lock_guard<std::mutex> lock(mutex);
        reports.clear();
      }
      chip->bias_event(event.after_ns);
      if (by_mode) {
        ASSERT_EQ(backend->lines().write(gpio, 0), 0);
        ASSERT_EQ(backend->lines().set_pull(gpio, kPullUp), 0);  // an output's level stays
      } else {
        ASSERT_EQ(backend->lines().set_mode(gpio, kInput), 0);  // the line is low
      }
      watch(1u << gpio);
      const uint32_t before = backend->system().tick();
      ASSERT_EQ(by_mode ? backend->lines().set_mode(gpio, kInput) : backend->lines().set_pull(gpio, kPullUp), 0);
      const uint32_t after = backend->system().tick();
      ASSERT_TRUE(wait_reports(1));
      // Long past the time a line is left for the kernel's next event.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard<std::mutex> lock(mutex);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].level >> gpio & 1, 1u);
      EXPECT_LE(uint32_t(reports[0].tick - before), uint32_t(after - before));
    }
  }
}

// The kernel's events of earlier pulls, taken by the reader only after a
// later pull read the line again, are in the level read: they change nothing.
TEST_F(KernelBackendTest, EventsOlderThanTheLevelLastReadChangeNothing) {
  ASSERT_EQ(backend->lines().set_mode(20, kInput), 0);
  watch(1u << 20);
  chip->bias_event(0);
  chip->hold_events(true);
  for (const unsigned pud : {kPullUp, kPullDown, kPullUp}) ASSERT_EQ(backend->lines().set_pull(20, pud), 0);
  chip->hold_events(false);
  ASSERT_TRUE(wait_reports(3));
  // Long past the time a line is left for the kernel's next event.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<unsigned> levels;
  for (const Report& report : reports) levels.push_back(report.level >> 20 & 1);
  EXPECT_EQ(levels, (std::vector<unsigned>{1, 0, 1}));
}

// A filtered line takes the kernel's levels: a bounce the kernel made one
// event of (its level the line's before) never passes as a steady change.
TEST_F(KernelBackendTest, AFilteredLineTakesTheLevelsTheKernelRead) {
  ASSERT_EQ(backend->notify().set_glitch_filter(11, 500), 0);
  watch(1u << 11);
  chip->event(11, 0, monotonic_ns());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the filter and the settling
  chip->event(11, 1, monotonic_ns());
  ASSERT_TRUE(wait_reports(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].level >> 11 & 1, 1u);
}

// An output another program drove and let go keeps its level: the banks
// read it, and claiming it does not drive it low.
TEST_F(KernelBackendTest, AnOutputNobodyHoldsKeepsTheLevelItDrives) {
  lines[24] = {false, false, true, 1};
  lines[25] = {false, false, true, 0};
  EXPECT_EQ(backend->lines().read_bank1() >> 24 & 3u, 1u);
  EXPECT_FALSE(lines[24].claimed);
  EXPECT_EQ(backend->lines().get_mode(24), kOutput);
  EXPECT_EQ(backend->lines().read(24), 1);
  EXPECT_EQ(lines[24].level, 1u);
  EXPECT_TRUE(lines[24].output);
  EXPECT_EQ(backend->lines().write(24, 0), 0);
  EXPECT_EQ(lines[24].level, 0u);
}

TEST_F(KernelBackendTest, ALineAnotherProgramHoldsIsBusyAndTheLogSaysWho) {
  lines[22].held_elsewhere = true;
  EXPECT_EQ(backend->lines().read(22), wire::kGpioInUse);
  EXPECT_EQ(backend->lines().write(22, 1), wire::kGpioInUse);
  EXPECT_NE(all_log().find("gpio 22"), std::string::npos) << all_log();
  EXPECT_NE(all_log().find("busy (held by 'another')"), std::string::npos) << all_log();
  EXPECT_EQ(backend->lines().write(23, 1), 0);
  EXPECT_EQ(lines[23].level, 1u);
  EXPECT_EQ(backend->lines().get_mode(23), kOutput);
}

// The bank commands answer a line the kernel will not give as WRITE does,
// and a refused bank write changes none of its lines.
TEST_F(KernelBackendTest, BankCommandsOnABusyLineAnswerAsTheSingleLineCommandsDo) {
  lines[5].held_elsewhere = true;
  lines[6] = {false, false, true, 0};
  const uint32_t five_and_six = (1u << 5) | (1u << 6);
  EXPECT_EQ(backend->lines().write_bank(1, five_and_six, 1), wire::kGpioInUse);
  EXPECT_EQ(lines[6].level, 0u) << "a refused bank write leaves its other lines";
  EXPECT_EQ(backend->lines().write_bank(1, five_and_six, 0), wire::kGpioInUse);
  EXPECT_EQ(backend->lines().write_bank(1, 1u << 6, 1), 0);
  EXPECT_EQ(lines[6].level, 1u);

  // NB answers the busy line's code, and the handle still watches the rest.
  const int handle = open_handle();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(backend->notify().notify_begin(unsigned(handle), (1u << 5) | (1u << 7)), wire::kGpioInUse);
  EXPECT_TRUE(lines[7].claimed);
  chip->edge(7, 1, monotonic_ns());
  EXPECT_TRUE(wait_reports(1));
}

// 2,000 refused commands make a log line for the cause and a few counts,
// the last of them when the line is free again.
TEST_F(KernelBackendTest, RepeatedRefusalsOfALineAreCountedNotLoggedEachTime) {
  lines[22].held_elsewhere = true;
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(backend->lines().read(22), wire::kGpioInUse);
  lines[22].held_elsewhere = false;
  EXPECT_EQ(backend->lines().read(22), 0);
  const std::string text = all_log();
  size_t lines_of_22 = 0;
  for (size_t at = text.find("gpio 22:"); at != std::string::npos; at = text.find("gpio 22:", at + 1)) ++lines_of_22;
  EXPECT_LE(lines_of_22, 6u) << text;
  EXPECT_NE(text.find("busy (held by 'another')"), std::string::npos) << text;
  EXPECT_NE(text.find("refused 2000 times"), std::string::npos) << text;
}

TEST_F(KernelBackendTest, AChipThatGoesAwayLeavesTheDaemonAnsweringUntilItIsBack) {
  ASSERT_EQ(backend->lines().write(17, 1), 0);
  watch(1u << 4);
  chip->remove();
  const auto logged = [this](const char* text) {
    for (int i = 0; i < 3000 && all_log().find(text) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return all_log().find(text) != std::string::npos;
  };
  EXPECT_TRUE(logged("went away")) << all_log();
  EXPECT_EQ(backend->lines().write(18, 1), wire::kNotPermitted);
  // Every line command answers so, the banks' and a claimed line's mode too.
  EXPECT_EQ(backend->lines().read_bank1(), wire::kNotPermitted);
  EXPECT_EQ(backend->lines().read_bank2(), wire::kNotPermitted);
  EXPECT_EQ(backend->lines().write_bank(1, 1u << 17, 1), wire::kNotPermitted);
  EXPECT_EQ(backend->lines().write_bank(1, 0, 0), wire::kNotPermitted);
  EXPECT_EQ(backend->lines().get_mode(17), wire::kNotPermitted);
  EXPECT_EQ(backend->lines().get_mode(30), wire::kNotPermitted);
  EXPECT_GT(backend->system().tick(), 0u);

  // Back: the lines the daemon had are claimed again as they were, the
  // watched input reports again, and line commands work.
  chip->restore();
  ASSERT_TRUE(logged("is back")) << all_log();
  EXPECT_TRUE(lines[17].claimed) << all_log();
  EXPECT_EQ(lines[17].level, 1u);
  EXPECT_TRUE(lines[4].claimed);
  chip->edge(4, 1, monotonic_ns());
  ASSERT_TRUE(wait_reports(1));
  EXPECT_EQ(backend->lines().write(18, 1), 0);
  EXPECT_EQ(lines[18].level, 1u);
}

TEST_F(KernelBackendTest, WhatTheKernelCannotDoAnswersTheDaemonsCode) {
  const struct {
    const char* what;
    int result;
    int code;
  } cases[] = {
      {"ALT0", backend->lines().set_mode(14, kAlt0), wire::kNotPermitted},
      {"a mode past ALT3", backend->lines().set_mode(14, 8), wire::kBadMode},
      {"HP on a line without a PWM channel", backend->pwm().hardware_pwm(4, 1000, 500000), wire::kNotHpwmGpio},
      {"HC", backend->pwm().hardware_clock(4, 100000), wire::kNotHclkGpio},
      {"WVCLR", backend->waves().wave_clear(), wire::kUnknownCommand},
      {"WVCRE", backend->waves().wave_create(), wire::kUnknownCommand},
      {"WVTX", backend->waves().wave_send(0, 0), wire::kUnknownCommand},
      {"BSPIO", backend->spi().bb_spi_open(8, 9, 10, 11, 100000, 0), wire::kNotPermitted},
      {"I2CO without an adapter", backend->i2c().i2c_open(1, 0x50, 0), wire::kBadI2cBus},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.code) << c.what;
}

// What asks about something this daemon never runs answers as the daemon
// does with none running, so that a client waiting for a wave to end, or
// closing what it may have opened, goes on.
TEST_F(KernelBackendTest, AQueryOfWhatNeverRunsHereAnswersAsWithNoneRunning) {
  std::vector<uint8_t> bytes;
  BitBangI2cBus bus;
  const struct {
    const char* what;
    int result;
    int code;
  } cases[] = {
      {"WVBSY", backend->waves().wave_busy(), 0},
      {"WVTAT", backend->waves().wave_tx_at(), 9999},
      {"WVHLT", backend->waves().wave_halt(), 0},
      {"WVSM current", backend->waves().wave_stat(kWaveMicros, 0), 0},
      {"WVSP highest", backend->waves().wave_stat(kWavePulses, 1), 0},
      {"WVSC most", backend->waves().wave_stat(kWaveCbs, 2), 0},
      {"WVSM 3", backend->waves().wave_stat(kWaveMicros, 3), wire::kBadWvsmCommnd},
      {"WVSP 3", backend->waves().wave_stat(kWavePulses, 3), wire::kBadWvspCommnd},
      {"WVSC 3", backend->waves().wave_stat(kWaveCbs, 3), wire::kBadWvscCommnd},
      {"SLR", backend->serial().bb_serial_read(4, 16, bytes), wire::kNotSerialGpio},
      {"SLR of no bytes", backend->serial().bb_serial_read(4, 0, bytes), wire::kBadSerialCount},
      {"SLR past gpio 31", backend->serial().bb_serial_read(32, 16, bytes), wire::kBadUserGpio},
      {"SLRI", backend->serial().bb_serial_read_invert(4, 1), wire::kNotSerialGpio},
      {"SLRC", backend->serial().bb_serial_read_close(4), wire::kNotSerialGpio},
      {"BI2CC", backend->i2c().bb_i2c_close(2), wire::kNotI2cGpio},
      {"BI2CZ", backend->i2c().bb_i2c_bus(2, bus), wire::kNotI2cGpio},
      {"BSPIC", backend->spi().bb_spi_close(8), wire::kNotSpiGpio},
      {"BSPIX", backend->spi().bb_spi_transfer(8, bytes.data(), 0, bytes), wire::kNotSpiGpio},
      {"BSPIC past gpio 31", backend->spi().bb_spi_close(40), wire::kBadUserGpio},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.code) << c.what;
}

TEST_F(KernelBackendTest, HardwarePwmRunsTheLinesChannelOfTheKernelsPwmClass) {
  ASSERT_EQ(backend->lines().write(18, 1), 0);
  EXPECT_EQ(backend->pwm().hardware_pwm(18, 1000, 250000), 0);
  EXPECT_FALSE(lines[18].claimed) << "the channel drives the line, not the GPIO request";
  EXPECT_EQ(backend->pwm().pwm_dutycycle(18), 250000);
  EXPECT_EQ(backend->pwm().pwm_frequency(18), 1000);
  EXPECT_EQ(backend->pwm().pwm_range(18), 1000000);
  EXPECT_EQ(backend->pwm().hardware_pwm(18, 1000, 500000), 0);  // a new duty, the channel running on
  EXPECT_EQ(backend->pwm().hardware_pwm(13, 50, 1000000), 0);
  EXPECT_EQ(backend->pwm().hardware_pwm(18, 0, 0), 0);
  EXPECT_EQ(backend->pwm().hardware_pwm(12, 1000, 1000001), wire::kBadHpwmDuty);
  // A WRITE takes the line back from its channel, which stops.
  EXPECT_EQ(backend->lines().write(13, 0), 0);
  EXPECT_EQ(backend->pwm().pwm_dutycycle(13), wire::kNotPwmGpio);
  EXPECT_EQ(pwm_runs, (std::vector<FakePwm::Run>{{0, 1000000, 250000},
                                                 {0, 1000000, 500000},
                                                 {1, 20000000, 20000000},
                                                 {0, 0, 0},
                                                 {1, 0, 0}}));
}

class KernelBackendPwmLinesTest : public KernelBackendTest {
 protected:
  KernelBackendPwmLinesTest() { start(true); }
};

TEST_F(KernelBackendPwmLinesTest, PwmAndServoOnALineAChannelDrivesRunOnThatChannel) {
  ASSERT_EQ(backend->lines().write(18, 1), 0);
  EXPECT_EQ(backend->pwm().set_pwm_frequency(18, 800), 800);
  EXPECT_EQ(backend->pwm().set_pwm_dutycycle(18, 64), 0);
  EXPECT_FALSE(lines[18].claimed) << "the channel drives the line, not the GPIO request";
  EXPECT_EQ(backend->pwm().set_pwm_range(18, 1000), 250);  // the real range at 800 Hz; the duty scales to 250
  EXPECT_EQ(backend->pwm().set_pwm_frequency(18, 50), 50);
  EXPECT_EQ(backend->pwm().pwm_dutycycle(18), 250);
  EXPECT_EQ(backend->pwm().pwm_range(18), 1000);
  EXPECT_EQ(backend->pwm().set_servo_pulsewidth(18, 1500), 0);
  EXPECT_EQ(backend->pwm().servo_pulsewidth(18), 1500);
  EXPECT_EQ(backend->pwm().set_servo_pulsewidth(18, 0), 0);
  EXPECT_EQ(backend->pwm().hardware_pwm(12, 1000, 500000), 0);
  // A WRITE takes the line back from its channel, which stops.
  EXPECT_EQ(backend->lines().write(12, 1), 0);
  EXPECT_TRUE(lines[12].claimed && lines[12].output && lines[12].level == 1);
  EXPECT_EQ(line_runs, (std::vector<FakePwmLines::Run>{{18, 1250000, 1250000 * 64 / 255},
                                                       {18, 1250000, 1250000 * 250 / 1000},
                                                       {18, 20000000, 5000000},
                                                       {18, 0, 0},  // PWM stops before the servo starts
                                                       {18, 20000000, 1500000},
                                                       {18, 0, 0},
                                                       {12, 1000000, 500000},
                                                       {12, 0, 0}}));
  EXPECT_TRUE(pwm_runs.empty()) << "HP on a line a channel drives goes to that channel";
}

TEST_F(KernelBackendPwmLinesTest, OtherLinesKeepTheTimingThread) {
  ASSERT_EQ(backend->pwm().set_servo_pulsewidth(13, 1500), 0);
  EXPECT_TRUE(lines[13].claimed && lines[13].output);
  ASSERT_EQ(backend->pwm().set_pwm_dutycycle(17, 128), 0);
  EXPECT_TRUE(lines[17].claimed && lines[17].output);
  EXPECT_TRUE(line_runs.empty());
}

// The lines the pin controller shows muxed to a PWM chip's device, read from
// a folder laid out as debugfs' pinctrl and the PWM class are.
TEST(PwmLineRoutes, ReadFromThePinMuxAndGivenOnTheCommandLine) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("pwm-routes-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "pinctrl/fe200000.gpio");
  fs::create_directories(root / "devices/fe20c000.pwm");
  fs::create_directories(root / "devices/other.pwm");
  for (const char* chip : {"pwmchip0", "pwmchip2"}) fs::create_directories(root / "pwm" / chip);
  fs::create_directory_symlink("../../devices/fe20c000.pwm", root / "pwm/pwmchip2/device");
  fs::create_directory_symlink("../../devices/other.pwm", root / "pwm/pwmchip0/device");
  std::ofstream(root / "pinctrl/fe200000.gpio/pinmux-pins")
      << "Pinmux settings per pin\n"
         "Format: pin (name): mux_owner gpio_owner hog?\n"
         "pin 12 (gpio12): (MUX UNCLAIMED) (GPIO UNCLAIMED)\n"
         "pin 13 (gpio13): fe20c000.pwm (GPIO UNCLAIMED) function alt0 group gpio13\n"
         "pin 17 (gpio17): fe20c000.pwm (GPIO UNCLAIMED) function alt0 group gpio17\n"
         "pin 18 (gpio18): (MUX UNCLAIMED) pinctrl-bcm2711:18\n"
         "pin 19 (gpio19): fe20c000.pwm (GPIO UNCLAIMED) function alt5 group gpio19\n";
  const std::string pinctrl = (root / "pinctrl").string(), pwm = (root / "pwm").string();
  EXPECT_EQ(read_pwm_routes(pinctrl, pwm, false), (PwmLineRoutes{{13, {2, 1}}, {19, {2, 1}}}));
  EXPECT_EQ(read_pwm_routes(pinctrl, pwm, true), (PwmLineRoutes{{13, {2, 1}}, {19, {2, 3}}}));
  EXPECT_TRUE(read_pwm_routes((root / "none").string(), pwm).empty());
  fs::remove_all(root);

  const struct {
    const char* text;
    bool ok;
    unsigned gpio;
    PwmRoute route;
  } cases[] = {
      {"18=0:2", true, 18, {0, 2}}, {"53=12:0", true, 53, {12, 0}}, {"54=0:0", false, 0, {}},
      {"18=0", false, 0, {}},       {"18:0:1", false, 0, {}},      {"x=0:1", false, 0, {}},
      {"18=0:", false, 0, {}},      {"18=-1:0", false, 0, {}},
  };
  for (const auto& c : cases) {
    unsigned gpio = 0;
    PwmRoute route;
    std::string error;
    EXPECT_EQ(parse_pwm_route(c.text, gpio, route, error), c.ok) << c.text;
    if (c.ok) EXPECT_TRUE(gpio == c.gpio && route == c.route) << c.text;
    else EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
}

}  // namespace
