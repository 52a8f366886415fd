#include "libhibrix.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <iostream>

#include "hibcall.h"
#include "libhiblinux.h"

#ifndef HIBRIX_VERSION
#define HIBRIX_VERSION "0.0.0"
#endif

namespace hibrix {

namespace {

// The client library neither locks its callback list nor says when a callback
// has returned, so nothing orders what a receiver did on the callback thread
// before a later cancel_callback and the receiver's destruction. Each finished
// trampoline call releases this count and cancel_callback acquires it: what a
// callback did, once it has returned, happens before the receiver goes.
std::atomic<uint64_t> finished_callbacks{0};

}  // namespace

hibCore& get_instance() {
  // Constructed once, by the first caller; concurrent first callers wait for it.
  static hibLinux _Instance;
  return _Instance;
}

int set_io_mode(bcm_t pin, io_t mode) { return get_instance().set_io_mode(pin, mode); }
int get_io_mode(bcm_t pin) { return get_instance().get_io_mode(pin); }
int set_pud_mode(bcm_t pin, pud_t pud) { return get_instance().set_pud_mode(pin, pud); }
int set_glitch_filter(bcm_t pin, unsigned steady_us) { return get_instance().set_glitch_filter(pin, steady_us); }
int set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us) {
  return get_instance().set_noise_filter(pin, steady_us, active_us);
}
int get_level(bcm_t pin) { return get_instance().get_level(pin); }
int set_level(bcm_t pin, unsigned level) { return get_instance().set_level(pin, level); }
int trigger_level(bcm_t pin, unsigned pulse_us, unsigned level) {
  return get_instance().trigger_level(pin, level, pulse_us);
}
int wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) {
  return get_instance().wait_for_edge(pin, edge, timeout_s);
}
int set_callback(bcm_t pin, hibCall* receiver, edge_t edge) {
  return get_instance().set_callback(pin, receiver, edge);
}
int cancel_callback(int callback_id) {
  const int result = get_instance().cancel_callback(callback_id);
  finished_callbacks.load(std::memory_order_acquire);
  return result;
}
int i2c_open(hibI2C& device) { return get_instance().i2c_open(device); }
int i2c_close(hibI2C& device) { return get_instance().i2c_close(device); }
int i2c_write_device(hibI2C& device, char* bytes, unsigned count) {
  return get_instance().i2c_write_device(device, bytes, count);
}
int hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty) {
  return get_instance().hardware_PWM(pin, frequency, duty);
}
int hardware_clock(bcm_t pin, unsigned frequency) { return get_instance().hardware_clock(pin, frequency); }
uint32_t get_current_tick() { return get_instance().get_current_tick(); }

static void write_line(const std::string& line) { std::cout << line + '\n' << std::flush; }

void show_error(const std::string& text) { write_line("error: " + text); }
void show_hint(const std::string& text) { write_line("hint: " + text); }
void show_error(int) {}

delay_interval split_seconds(unsigned seconds) { return {seconds, 0}; }
delay_interval split_millis(unsigned millis) {
  return {millis / 1000u, uint64_t(millis % 1000u) * 1000000u};
}
delay_interval split_micros(unsigned micros) {
  return {micros / 1000000u, uint64_t(micros % 1000000u) * 1000u};
}

void sleep_interval(delay_interval interval) {
  if (interval.seconds == 0 && interval.nanoseconds == 0) return;
  timespec request{static_cast<time_t>(interval.seconds), static_cast<long>(interval.nanoseconds)};
  while (nanosleep(&request, &request) == -1 && errno == EINTR) {
  }
}

void delay_seconds(unsigned seconds) { sleep_interval(split_seconds(seconds)); }
void delay_millis(unsigned millis) { sleep_interval(split_millis(millis)); }
void delay_micros(unsigned micros) { sleep_interval(split_micros(micros)); }
void sleep_millis(int millis) {
  if (millis > 0) sleep_interval(split_millis(static_cast<unsigned>(millis)));
}

void wait_loop() {
  for (;;) delay_seconds(10);
}

void trigger(int, unsigned gpio, unsigned level, uint32_t, void* user) {
  if (user != nullptr) {
    static_cast<hibCall*>(user)->trigger(static_cast<bcm_t>(gpio), level);
    finished_callbacks.fetch_add(1, std::memory_order_release);
    return;
  }
  write_line("-- ONPULSE FAIL" + std::to_string(gpio));
}

const char* version() { return HIBRIX_VERSION; }

std::string banner() {
  return std::string("libHibrix ") + version() + " - maintainers <hibrix-dev@example.org>";
}

void greet() {
  // Each label goes out before its value is fetched, so whatever fetching
  // prints (the failed connection on first use, an error report) follows the
  // label on its line.
  write_line(banner());
  std::cout << "gpio:\t" << std::flush;
  int daemon_version = get_instance().get_pigpio_version();
  write_line(std::to_string(daemon_version));
  std::cout << "hw rev:\t" << std::flush;
  int revision = get_instance().get_hardware_revision();
  write_line(std::to_string(revision));
  std::cout << "deamon:\t" << std::flush;
  unsigned interface_version = get_instance().pigpiod_if_version();
  write_line(std::to_string(interface_version));
  write_line("\n");
}

}  // namespace hibrix
