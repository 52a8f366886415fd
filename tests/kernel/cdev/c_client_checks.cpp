// The C client library against pigpiod-cdev in the test VM, run by
// with-daemon on the host after the Python client's checks: a connection at
// PIGPIO_ADDR/PIGPIO_PORT, an output seen in gpio-sim's value, edges made by
// pulls reaching a callback in order, SMBus on i2c-stub, and the codes of what
// the kernel cannot do. Exits 1 after saying what failed.
#include <atomic>
#include <chrono>
#include <cstdio>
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

}  // namespace

int main() {
  const int pi = pigpio_start(nullptr, nullptr);
  if (pi < 0) {
    std::printf("FAILED: no daemon: %s\n", pigpio_error(pi));
    return 1;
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
