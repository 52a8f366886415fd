// The C client library against pigpiod-cdev in the test VM, run by
// with-daemon on the host after the Python client's checks: a connection at
// PIGPIO_ADDR/PIGPIO_PORT, an output seen in gpio-sim's value, edges made by
// pulls reaching a callback in order, SMBus on i2c-stub, and the codes of what
// the kernel cannot do, a bank read with a Pi's power-on pulls and a
// watchdog's reports. With --timing, what the daemon's timing must deliver,
// judged by callbacks on the output lines themselves: PWM edges at 800 Hz
// and 4 kHz, servo widths and PWM duty within 1 %, a 150 µs trigger within
// 25 %. Exits 1 after saying what failed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
}

namespace {

constexpr unsigned kInput = 0, kOutput = 1, kAlt0 = 4, kEitherEdge = 2;
int failures = 0;

void check(const char* what, long expected, long actual) {
  if (expected == actual) {
    std::printf("ok: %s\n", what);
  } else {
    std::printf("FAILED: %s: expected %ld, got %ld\n", what, expected, actual);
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

// Rising edges over `seconds`, each period's high time and length.
struct Train {
  int rises = 0;
  std::vector<uint32_t> highs, periods;
};

Train watch_train(int pi, unsigned gpio, double seconds) {
  EdgeLog log(pi, gpio);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::vector<EdgeLog::Edge> edges = log.take();
  Train train;
  uint32_t last_rise = 0;
  bool rose = false;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].level != 1) continue;
    ++train.rises;
    if (rose) train.periods.push_back(edges[i].tick - last_rise);
    if (i + 1 < edges.size() && edges[i + 1].level == 0) train.highs.push_back(edges[i + 1].tick - edges[i].tick);
    last_rise = edges[i].tick;
    rose = true;
  }
  return train;
}

double mean(const std::vector<uint32_t>& v) {
  double sum = 0;
  for (uint32_t x : v) sum += x;
  return v.empty() ? 0 : sum / double(v.size());
}

void check_within(const char* what, double expected, double actual, double share) {
  const bool ok = actual >= expected * (1 - share) && actual <= expected * (1 + share);
  std::printf("%s: %s: expected %.1f within %.0f %%, got %.1f\n", ok ? "ok" : "FAILED", what, expected, share * 100,
              actual);
  if (!ok) ++failures;
}

// What the daemon's timing must deliver. The edges are counted through the
// reports of the daemon's own output changes.
void timing_checks(int pi) {
  for (const unsigned hz : {800u, 4000u}) {
    set_PWM_frequency(pi, 4, hz);
    set_PWM_dutycycle(pi, 4, 128);
    const Train train = watch_train(pi, 4, 2.0);
    check_within(hz == 800 ? "PWM rises in 2 s at 800 Hz" : "PWM rises in 2 s at 4 kHz", 2.0 * hz, train.rises, 0.02);
    check_within("PWM period (us)", 1e6 / hz, mean(train.periods), 0.01);
  }
  set_PWM_frequency(pi, 4, 800);
  set_PWM_range(pi, 4, 100);
  for (const unsigned duty : {25u, 50u, 75u}) {
    set_PWM_dutycycle(pi, 4, duty);
    const Train train = watch_train(pi, 4, 1.0);
    check_within("PWM duty at 800 Hz (% of the period)", duty, 100.0 * mean(train.highs) / mean(train.periods), 0.01);
  }
  set_PWM_dutycycle(pi, 4, 0);
  for (const unsigned width : {500u, 1500u, 2500u}) {
    set_servo_pulsewidth(pi, 4, width);
    const Train train = watch_train(pi, 4, 2.0);
    check_within("servo pulses in 2 s", 100, train.rises, 0.02);
    check_within("servo pulse width (us)", width, mean(train.highs), 0.01);
  }
  set_servo_pulsewidth(pi, 4, 0);
  set_mode(pi, 5, kOutput);
  gpio_write(pi, 5, 0);
  EdgeLog log(pi, 5);
  std::vector<EdgeLog::Edge> edges;
  for (int i = 0; i < 5; ++i) {
    gpio_trigger(pi, 5, 150, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 1000 && edges.size() < 10; ++i) {
    for (const EdgeLog::Edge& e : log.take()) edges.push_back(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  check("ten trigger edges", 10, long(edges.size()));
  for (size_t i = 0; i + 1 < edges.size(); i += 2) check_within("trigger width (us)", 150, edges[i + 1].tick - edges[i].tick, 0.25);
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
