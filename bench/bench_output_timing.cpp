// The kernel backend's timing thread natively, against a line chip that
// records when each write began: software PWM at 800 Hz and 4 kHz, servo
// pulses (50 Hz, 1500 µs) and 100 µs triggers, all at once for 10 s.
// Figures per output: the pulse width error (p50, p99) and the pulses
// missing (the periods of the run less the pulses made). Run it beside load
// to see what a busy machine does to it. The thread asks for real-time
// priority, as pigpiod-cdev's unit runs it (--realtime); the log says so
// where the system refuses it. `--storm N`: N client threads beside it send
// READ, WRITE and MODES in a loop on other lines, each command taking the
// backend's lock as a client's does.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "goal.h"
#include "pigcdev/kernel_backend.hpp"

namespace {

using namespace pigd::cdev;
using Clock = std::chrono::steady_clock;

// Records the writes of the measured lines (below kStormLines); the storm's
// lines keep only their level, so the chip's own lock is not one the timing
// thread shares with the storm.
constexpr unsigned kStormLines = 16;

class RecordingChip : public LineChip {
 public:
  std::string label() const override { return "recording"; }
  unsigned line_count() const override { return 54; }
  int line_info(unsigned, LineInfo& info) override {
    info = LineInfo{};
    return 0;
  }
  int claim(unsigned, const LineSettings&) override { return 0; }
  void release(unsigned) override {}
  int get_value(unsigned offset) override { return int(levels_[offset].load()); }
  int set_value(unsigned offset, unsigned level) override {
    const auto now = Clock::now();
    levels_[offset] = level;
    if (offset >= kStormLines) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    writes_[offset].push_back({now, level});
    return 0;
  }
  int wait_edges(int timeout_ms, std::vector<EdgeEvent>&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 50)));
    return 0;
  }
  void wake() override {}
  int reopen() override { return 0; }

  struct Write {
    Clock::time_point at;
    unsigned level;
  };
  std::vector<Write> writes(unsigned offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_[offset];
  }

 private:
  std::mutex mutex_;
  std::array<std::atomic<unsigned>, 54> levels_{};
  std::map<unsigned, std::vector<Write>> writes_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

struct Figures {
  double p50_us = 0, p99_us = 0;
  long missing = 0;
};

// The pulses of a line's writes against `width_us`; `period_us` 0: as many
// pulses as `expected`, else one each period over the run.
Figures measure(const std::vector<RecordingChip::Write>& writes, double width_us, double period_us, long expected) {
  std::vector<double> errors;
  size_t i = 0;
  while (i < writes.size() && writes[i].level != 1) ++i;
  const size_t first = i;
  Clock::time_point last_rise = i < writes.size() ? writes[i].at : Clock::time_point{};
  for (; i + 1 < writes.size(); i += 2) {
    if (writes[i].level != 1 || writes[i + 1].level != 0) break;
    errors.push_back(std::fabs(std::chrono::duration<double, std::micro>(writes[i + 1].at - writes[i].at).count() - width_us));
    last_rise = writes[i].at;
  }
  Figures f;
  if (period_us > 0 && first < writes.size())
    expected = std::lround(std::chrono::duration<double, std::micro>(last_rise - writes[first].at).count() / period_us) + 1;
  // A train that started late makes its first pulses closer together until
  // it is back on its times, more pulses than its first rise's time implies.
  f.missing = std::max(0L, expected - long(errors.size()));
  if (!errors.empty()) {
    f.p50_us = percentile(errors, 0.50);
    f.p99_us = percentile(errors, 0.99);
  }
  return f;
}

}  // namespace

// Client threads sending READ, WRITE and MODES in a loop, each on its own
// lines from kStormLines up, until stopped.
class CommandStorm {
 public:
  CommandStorm(pigd::LinesApi& lines, unsigned threads) {
    for (unsigned t = 0; t < threads; ++t)
      threads_.emplace_back([this, &lines, t] {
        const unsigned gpio = kStormLines + t % 16;
        for (unsigned i = 0; !stop_.load(); ++i) {
          lines.write(gpio, i & 1);
          lines.read(gpio);
          lines.set_mode(gpio + 16 < 54 ? gpio + 16 : gpio, i & 1);
          commands_ += 3;
        }
      });
  }
  ~CommandStorm() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  uint64_t commands() const { return commands_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> commands_{0};
  std::vector<std::thread> threads_;
};

int main(int argc, char** argv) {
  unsigned storm_threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--storm") == 0 && i + 1 < argc) {
      storm_threads = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--storm THREADS]\n", argv[0]);
      return 2;
    }
  }
  auto recording = std::make_unique<RecordingChip>();
  RecordingChip* chip = recording.get();
  KernelDevices devices;
  devices.chip = std::move(recording);
  devices.timing.realtime = true;
  devices.log = [](const std::string& line) { std::fprintf(stderr, "backend: %s\n", line.c_str()); };
  KernelBackend backend(std::move(devices));
  pigd::PwmApi& pwm = backend.pwm();

  struct Pwm {
    const char* name;
    unsigned gpio, hz;
    double width_us = 0, period_us = 0;
  } pwms[] = {{"pwm_800hz", 4, 800}, {"pwm_4khz", 5, 4000}};
  for (Pwm& p : pwms) {
    const int hz = pwm.set_pwm_frequency(p.gpio, p.hz);
    const int real = pwm.pwm_real_range(p.gpio);
    pwm.set_pwm_range(p.gpio, unsigned(real));
    pwm.set_pwm_dutycycle(p.gpio, unsigned(real / 2));
    p.width_us = real / 2 * 5.0;
    p.period_us = 1e6 / hz;
  }
  constexpr unsigned kServo = 6, kServoUs = 1500, kTrigger = 7, kTriggerUs = 100;
  pwm.set_servo_pulsewidth(kServo, kServoUs);
  backend.lines().set_mode(kTrigger, 1);
  long triggers = 0;
  uint64_t storm_commands = 0;
  {
    CommandStorm storm(backend.lines(), storm_threads);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      backend.lines().trigger(kTrigger, kTriggerUs, 1);
      ++triggers;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    storm_commands = storm.commands();
  }
  if (storm_threads) std::printf("storm: %u threads, %.0f commands a second\n", storm_threads, double(storm_commands) / 10);
  for (const Pwm& p : pwms) pwm.set_pwm_dutycycle(p.gpio, 0);
  pwm.set_servo_pulsewidth(kServo, 0);

  auto print = [](const char* name, const Figures& f) {
    std::printf("%-10s width error p50 %7.1f us  p99 %7.1f us  pulses missing %ld\n", name, f.p50_us, f.p99_us, f.missing);
  };
  for (const Pwm& p : pwms) print(p.name, measure(chip->writes(p.gpio), p.width_us, p.period_us, 0));
  const Figures servo = measure(chip->writes(kServo), kServoUs, 20000, 0);
  print("servo", servo);
  print("trigger", measure(chip->writes(kTrigger), kTriggerUs, 0, triggers));
  report_goal("servo_width_error_p99", servo.p99_us, "<=", 20, "us");
  report_goal("servo_pulses_missing_10s", double(servo.missing), "<=", 0, "pulses");
  return 0;
}
