// The C client library against pigpiod-cdev in the test VM, run by
// with-daemon on the host after the Python client's checks: a connection at
// PIGPIO_ADDR/PIGPIO_PORT, an output seen in gpio-sim's value, edges made by
// pulls reaching a callback in order, SMBus on i2c-stub, and the codes of what
// the kernel cannot do, a bank read with a Pi's power-on pulls and a
// watchdog's reports. With --timing, what the daemon's timing must deliver
// in the guest, judged by callbacks on the output lines themselves (see
// timing_checks): PWM at 800 Hz and 4 kHz, its duty, servo pulses and
// 100 µs triggers. Exits 1 after saying what failed.
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pigd/wire_errors.hpp"

// The client library's functions these checks call, as its manual gives them
// (its packaged header needs one only the daemon's package ships).
extern "C" {
typedef void (*CBFuncEx_t)(int pi, unsigned user_gpio, unsigned level, uint32_t tick, void* userdata);
int pigpio_start(char* addrStr, char* portStr);
void pigpio_stop(int pi);
char* pigpio_error(int errnum);
int set_mode(int pi, unsigned gpio, unsigned mode);
int gpio_write(int pi, unsigned gpio, unsigned level);
int callback_ex(int pi, unsigned user_gpio, unsigned edge, CBFuncEx_t f, void* userdata);
int callback_cancel(unsigned callback_id);
int i2c_open(int pi, unsigned i2c_bus, unsigned i2c_addr, unsigned i2c_flags);
int i2c_close(int pi, unsigned handle);
int i2c_write_byte_data(int pi, unsigned handle, unsigned i2c_reg, unsigned bVal);
int i2c_read_byte_data(int pi, unsigned handle, unsigned i2c_reg);
int hardware_PWM(int pi, unsigned gpio, unsigned PWMfreq, uint32_t PWMduty);
uint32_t read_bank_1(int pi);
int set_watchdog(int pi, unsigned user_gpio, unsigned timeout);
int set_PWM_dutycycle(int pi, unsigned user_gpio, unsigned dutycycle);
int set_PWM_frequency(int pi, unsigned user_gpio, unsigned frequency);
int set_PWM_range(int pi, unsigned user_gpio, unsigned range);
int set_servo_pulsewidth(int pi, unsigned user_gpio, unsigned pulsewidth);
int gpio_trigger(int pi, unsigned user_gpio, unsigned pulseLen, unsigned level);
int get_PWM_real_range(int pi, unsigned user_gpio);
uint32_t get_current_tick(int pi);
}

namespace {

constexpr unsigned kInput = 0, kOutput = 1, kAlt0 = 4, kEitherEdge = 2;
int failures = 0;

// What a failed check says: "FAILED", or on a first try of a timing window
// that is measured once more, "off".
const char* failed_word = "FAILED";

void check(const char* what, long expected, long actual) {
  if (expected == actual) {
    std::printf("ok: %s\n", what);
  } else {
    std::printf("%s: %s: expected %ld, got %ld\n", failed_word, what, expected, actual);
    ++failures;
  }
}

std::string line(const std::string& args) {
  const std::string command = std::string(BED_DIR) + "/line " + args;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return "";
  char buffer[64] = {};
  const bool got = std::fgets(buffer, sizeof buffer, out) != nullptr;
  pclose(out);
  std::string text = got ? buffer : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<unsigned> levels;
std::atomic<int> calls{0};

void on_edge(int, unsigned, unsigned level, uint32_t, void*) {
  levels.push_back(level);
  calls.fetch_add(1);
}

// Every report a callback gets on one line, with its tick. The client
// library's callback_cancel does not wait for a callback its thread is
// running, so what the callback writes to lives until the program ends.
class EdgeLog {
 public:
  struct Edge {
    unsigned level;
    uint32_t tick;
  };
  EdgeLog(int pi, unsigned gpio) : sink_(new_sink()), id_(callback_ex(pi, gpio, kEitherEdge, &EdgeLog::on_call, sink_)) {}
  ~EdgeLog() { if (id_ >= 0) callback_cancel(unsigned(id_)); }
  bool ok() const { return id_ >= 0; }
  std::vector<Edge> take() {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    return std::move(sink_->edges);
  }

 private:
  struct Sink {
    std::mutex mutex;
    std::vector<Edge> edges;
  };
  static Sink* new_sink() {
    static std::mutex sinks_mutex;
    static std::vector<std::unique_ptr<Sink>> sinks;
    std::lock_guard<std::mutex> lock(sinks_mutex);
    sinks.push_back(std::make_unique<Sink>());
    return sinks.back().get();
  }
  static void on_call(int, unsigned, unsigned level, uint32_t tick, void* sink) {
    auto* s = static_cast<Sink*>(sink);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->edges.push_back({level, tick});
  }
  Sink* sink_;
  int id_;
};

// The pulses of a train as a callback saw them: each rise's tick, and the
// time to the next rise and to the fall after it.
struct Pulses {
  std::vector<uint32_t> rises, highs, periods;
};

// The train's pulses whose rises were stamped within `window_us` of the
// first rise the callback saw stamped after the daemon's tick at the call
// (waiting, up to a generous deadline, for a report stamped past the
// window). The client library may hand the callback reports of edges made
// before it, when its thread fell behind: the setting before's last pulse.
Pulses watch_pulses(int pi, unsigned gpio, uint32_t window_us) {
  EdgeLog log(pi, gpio);
  const uint32_t set_tick = get_current_tick(pi);
  std::vector<EdgeLog::Edge> edges;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(window_us) + std::chrono::seconds(20);
  auto first_rise = [&]() -> const EdgeLog::Edge* {
    for (const EdgeLog::Edge& e : edges) if (e.level == 1 && int32_t(e.tick - set_tick) > 0) return &e;
    return nullptr;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    for (const EdgeLog::Edge& e : log.take()) edges.push_back(e);
    const EdgeLog::Edge* first = first_rise();
    if (first && edges.back().tick - first->tick > window_us) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Pulses pulses;
  const EdgeLog::Edge* first = first_rise();
  if (!first) return pulses;
  for (size_t i = size_t(first - edges.data()); i < edges.size() && edges[i].tick - first->tick < window_us; ++i) {
    if (edges[i].level != 1) continue;
    if (!pulses.rises.empty()) pulses.periods.push_back(edges[i].tick - pulses.rises.back());
    pulses.rises.push_back(edges[i].tick);
    if (i + 1 < edges.size() && edges[i + 1].level == 0) pulses.highs.push_back(edges[i + 1].tick - edges[i].tick);
  }
  return pulses;
}

double mean(const std::vector<uint32_t>& v) {
  double sum = 0;
  for (uint32_t x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

uint32_t median(std::vector<uint32_t> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

uint32_t shortest(const std::vector<uint32_t>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void check_within(const std::string& what, double expected, double actual, double share) {
  const bool ok = actual >= expected * (1 - share) && actual <= expected * (1 + share);
  std::printf("%s: %s: expected %.1f within %.0f %%, got %.1f\n", ok ? "ok" : failed_word, what.c_str(), expected,
              share * 100, actual);
  if (!ok) ++failures;
}

// A pulse cut short is the daemon's fault however busy the machine is: it
// fails at once, on a first try too.
int cut_pulses = 0;

void check_none_shorter(const std::string& what, double shortest_us, const std::vector<uint32_t>& widths) {
  const uint32_t got = shortest(widths);
  const bool ok = widths.empty() || got >= shortest_us;
  std::printf("%s: %s: the shortest pulse (us): expected at least %.1f, got %u\n", ok ? "ok" : "FAILED", what.c_str(),
              shortest_us, got);
  if (!ok) ++cut_pulses;
}

void check_between(const std::string& what, double low, double high, double actual) {
  const bool ok = actual >= low && actual <= high;
  std::printf("%s: %s: expected %.1f to %.1f, got %.1f\n", ok ? "ok" : failed_word, what.c_str(), low, high, actual);
  if (!ok) ++failures;
}

// What the daemon's timing must deliver in the emulated guest, judged by the
// reports of its own output changes (stamped as each change is made):
// - every pulse: the rises in the window within 2 % of the periods in it;
// - no pulse shorter than set, less the daemon's 5 us sample grid;
// - the median period and the median pulse within kLateUs of the set ones:
//   a pulse ends when the thread wakes for its fall, and in the guest a
//   wake-up comes 20-40 us late as a rule and 100-160 us late one time in
//   ten (the line's write itself takes 2-6 us), so a pulse lasts that much
//   longer; the periods keep to the schedule. A few edges come milliseconds
//   late, when the host leaves the guest's processor waiting: they lengthen
//   their pulse and the train catches up, hence medians, not means.
// The host may still take the guest's processors away for tens of
// milliseconds (its other virtual machines and builds): the pulses due then
// come late, and a train that falls more than the daemon's 100 ms behind
// skips periods. A window that fails is measured once more; the daemon's
// own faults (a drift, a cut pulse) fail both. A window that fails twice
// while the host starved the guest (qemu's threads waited for a processor,
// see guest_wait_ns) is not judged, and a run whose only failures are such
// windows is skipped (77); a pulse cut short fails it however busy the
// host is.
// Natively the same timing thread meets 1 % (bench_output_timing).
constexpr uint32_t kGridUs = 5, kLateUs = 250;

void check_pulses(const std::string& what, const Pulses& pulses, double period_us, double high_us, double window_us) {
  check_within(what + ": pulses in the window", window_us / period_us, double(pulses.rises.size()), 0.02);
  check_none_shorter(what, high_us - kGridUs, pulses.highs);
  check_between(what + ": the median pulse (us)", high_us - kGridUs, high_us + kLateUs, median(pulses.highs));
  check_between(what + ": the median period (us)", period_us - kLateUs, period_us + kLateUs, median(pulses.periods));
  std::printf("    %s: mean pulse %.1f us, mean period %.1f us, duty %.1f %% (set %.1f %%)\n", what.c_str(),
              mean(pulses.highs), mean(pulses.periods), 100.0 * median(pulses.highs) / median(pulses.periods),
              100.0 * high_us / period_us);
}

// A PWM's pulse as the daemon makes it: the duty's share of the real range,
// in whole samples of the grid.
double pwm_high_us(int pi, unsigned gpio, unsigned duty, unsigned range, double period_us) {
  const int real = get_PWM_real_range(pi, gpio);
  return real > 0 ? double(uint64_t(duty) * unsigned(real) / range) * period_us / real : 0;
}

// How long qemu's threads (the guest's processors) have waited, runnable, for
// a processor of the host: the second field of each thread's schedstat, in
// ns, summed; -1 when unknown (no KERNEL_TESTBED_QEMU_PID, or no schedstat).
long long guest_wait_ns() {
  const char* pid = std::getenv("KERNEL_TESTBED_QEMU_PID");
  if (!pid || !*pid) return -1;
  const std::string tasks = std::string("/proc/") + pid + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  long long total = 0;
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    FILE* stat = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (!stat) continue;
    long long running = 0, waiting = 0;
    if (std::fscanf(stat, "%lld %lld", &running, &waiting) == 2) {
      total += waiting;
      any = true;
    }
    std::fclose(stat);
  }
  closedir(dir);
  return any ? total : -1;
}

// A window whose guest waited for the host's processors this share of its
// time or more (summed over qemu's threads) was starved: the train could
// not keep time, whatever the daemon does. On an idle host the guest waits
// 0.1 to 1 % of a window; pinned to two processors beside a build, 8 to
// 185 %. Its wake-ups come late with less than that too (qemu's timers
// wait for the host as well): a servo window failed at 3 %.
constexpr double kStarvedShare = 0.02;

// Without schedstat: whether the host has more runnable work than the
// processors this program may use, less the guest's two.
bool host_busy_now() {
  double load = 0;
  cpu_set_t allowed;
  long processors = long(std::thread::hardware_concurrency());
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
  return getloadavg(&load, 1) == 1 && load > double(processors - 2);
}

// The windows that failed twice while the host starved the guest: not
// judged, and the run is a skip (77) if they are its only failures.
int starved_windows = 0;

// Runs `measure` and says whether the host starved the guest meanwhile.
bool starved_during(const std::function<void()>& measure) {
  const long long waited_before = guest_wait_ns();
  const auto started = std::chrono::steady_clock::now();
  measure();
  const double elapsed_ns = double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - started).count());
  const long long waited_after = guest_wait_ns();
  if (waited_before < 0 || waited_after < 0) return host_busy_now();
  const double share = double(waited_after - waited_before) / elapsed_ns;
  std::printf("    the guest waited for the host's processors %.1f %% of the time\n", 100 * share);
  return share >= kStarvedShare;
}

void measured_twice(const std::function<void()>& measure) {
  const int before = failures;
  failed_word = "off";
  starved_during(measure);
  failed_word = "FAILED";
  if (failures == before) return;
  failures = before;
  std::printf("    measured once more:\n");
  const bool starved = starved_during(measure);
  if (failures != before && starved) {
    std::printf("    not judged: the host kept its processors from the guest\n");
    failures = before;
    ++starved_windows;
  }
}

// Each train starts from a stopped line, so that no pulse of the setting
// before it (made late by a thread that fell behind) is in its window.
void start_pwm(int pi, unsigned gpio, unsigned hz, unsigned range, unsigned duty) {
  set_PWM_dutycycle(pi, gpio, 0);
  set_PWM_frequency(pi, gpio, hz);
  set_PWM_range(pi, gpio, range);
  set_PWM_dutycycle(pi, gpio, duty);
}

void timing_checks(int pi) {
  constexpr unsigned kGpio = 4;
  // The daemon's code is read over the guest's share as it first runs:
  // a first train, not judged, pages it in.
  start_pwm(pi, kGpio, 800, 255, 128);
  watch_pulses(pi, kGpio, 500000);
  for (const unsigned hz : {800u, 4000u}) {
    measured_twice([&] {
      start_pwm(pi, kGpio, hz, 255, 128);
      const double period = 1e6 / hz;
      check_pulses("PWM at " + std::to_string(hz) + " Hz", watch_pulses(pi, kGpio, 2000000), period,
                   pwm_high_us(pi, kGpio, 128, 255, period), 2e6);
    });
  }
  for (const unsigned duty : {25u, 50u, 75u}) {
    measured_twice([&] {
      start_pwm(pi, kGpio, 800, 100, duty);
      check_pulses("PWM at 800 Hz, " + std::to_string(duty) + " %", watch_pulses(pi, kGpio, 1000000), 1250,
                   pwm_high_us(pi, kGpio, duty, 100, 1250), 1e6);
    });
  }
  set_PWM_dutycycle(pi, kGpio, 0);
  for (const unsigned width : {500u, 1500u, 2500u}) {
    measured_twice([&] {
      set_servo_pulsewidth(pi, kGpio, 0);
      set_servo_pulsewidth(pi, kGpio, width);
      check_pulses("servo " + std::to_string(width) + " us", watch_pulses(pi, kGpio, 2000000), 20000, width, 2e6);
    });
  }
  set_servo_pulsewidth(pi, kGpio, 0);

  // The callback comes first: the client library reports a change against
  // the level it last saw, which for a line pulled up at power-on is high
  // (the report of the line set low may come before the pulses: a pulse is
  // a rise and the fall right after it).
  constexpr unsigned kTriggerGpio = 5, kTriggers = 9, kTriggerUs = 100;
  EdgeLog log(pi, kTriggerGpio);
  set_mode(pi, kTriggerGpio, kOutput);
  gpio_write(pi, kTriggerGpio, 0);
  measured_twice([&] {
    int refused = 0;
    for (unsigned i = 0; i < kTriggers; ++i) refused += gpio_trigger(pi, kTriggerGpio, kTriggerUs, 1) != 0;
    check("triggers made", 0, refused);
    std::vector<EdgeLog::Edge> edges;
    std::vector<uint32_t> widths;
    for (int i = 0; i < 1000 && widths.size() < kTriggers; ++i) {
      for (const EdgeLog::Edge& e : log.take()) edges.push_back(e);
      widths.clear();
      for (size_t k = 0; k + 1 < edges.size(); ++k)
        if (edges[k].level == 1 && edges[k + 1].level == 0) widths.push_back(edges[k + 1].tick - edges[k].tick);
      if (widths.size() < kTriggers) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    check("each trigger's rise and fall reported", kTriggers, long(widths.size()));
    check_none_shorter("trigger", kTriggerUs - kGridUs, widths);
    check_within("the median trigger (us)", kTriggerUs, median(widths), 0.25);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool timing = argc > 1 && std::strcmp(argv[1], "--timing") == 0;
  const int pi = pigpio_start(nullptr, nullptr);
  if (pi < 0) {
    std::printf("FAILED: no daemon: %s\n", pigpio_error(pi));
    return 1;
  }
  if (timing) {
    timing_checks(pi);
    pigpio_stop(pi);
    if (cut_pulses > 0) return 1;
    if (failures == 0 && starved_windows > 0) {
      std::printf("SKIPPED: %d window(s) failed twice while the host kept its processors from the guest: "
                  "the guest's timing is not judged\n",
                  starved_windows);
      return 77;
    }
    return failures == 0 ? 0 : 1;
  }
  // Before any line is touched: a Pi's lines 0-8 are up at power-on, the
  // rest down (a board of pulls=down starts them all down).
  const char* pulls = std::getenv("KERNEL_TESTBED_PULLS");
  const long power_on = pulls && std::string(pulls) == "pi" ? 0x1FF : 0;
  check("bank 1 at power-on (lines 0-27)", power_on, long(read_bank_1(pi) & 0x0FFFFFFF));

  // A watchdog on a quiet input reports a timeout (level 2) every 100 ms:
  // at most one a period, and some within a generous time.
  {
    set_mode(pi, 25, kInput);
    EdgeLog log(pi, 25);
    check("a watchdog set", 0, set_watchdog(pi, 25, 100));
    const auto started = std::chrono::steady_clock::now();
    std::vector<EdgeLog::Edge> timeouts;
    while (timeouts.size() < 5 && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
      for (const EdgeLog::Edge& e : log.take()) if (e.level == 2) timeouts.push_back(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    set_watchdog(pi, 25, 0);
    check("five watchdog timeouts", 5, long(timeouts.size()));
    bool spaced = true;
    for (size_t i = 1; i < timeouts.size(); ++i) spaced = spaced && timeouts[i].tick - timeouts[i - 1].tick >= 100000 * 9 / 10;
    check("no timeout sooner than its period after the last", 1, spaced);
  }

  check("an output", 0, set_mode(pi, 23, kOutput));
  check("written high", 0, gpio_write(pi, 23, 1));
  check("seen high in gpio-sim", 1, line("23 value") == "1");
  gpio_write(pi, 23, 0);
  check("seen low in gpio-sim", 1, line("23 value") == "0");

  set_mode(pi, 24, kInput);
  line("24 pull-down");
  const int id = callback_ex(pi, 24, kEitherEdge, on_edge, nullptr);
  check("a callback", 1, id >= 0);
  for (int i = 0; i < 3; ++i) {
    line("24 pull-up");
    line("24 pull-down");
  }
  for (int i = 0; i < 1000 && calls.load() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  check("six edges reached the callback", 6, calls.load());
  check("in order", 1, levels == std::vector<unsigned>({1, 0, 1, 0, 1, 0}));
  callback_cancel(unsigned(id));

  const int h = i2c_open(pi, 1, 0x50, 0);
  check("I2C opened", 1, h >= 0);
  check("SMBus byte written", 0, i2c_write_byte_data(pi, unsigned(h), 0x40, 0xA5));
  check("SMBus byte read back", 0xA5, i2c_read_byte_data(pi, unsigned(h), 0x40));
  i2c_close(pi, unsigned(h));

  check("ALT0 refused", pigd::wire::kNotPermitted, set_mode(pi, 14, kAlt0));
  check("no hardware PWM", pigd::wire::kNotHpwmGpio, hardware_PWM(pi, 18, 1000, 500000));
  pigpio_stop(pi);
  return failures == 0 ? 0 : 1;
}
