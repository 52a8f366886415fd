#include "libhibrix.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "console_lines.h"
#include "hibcall.h"
#include "libhiblinux.h"

#ifndef HIBRIX_VERSION
#define HIBRIX_VERSION "0.0.0"
#endif

namespace hibrix {

namespace {

// The client library neither locks its callback list nor says when a callback
// has returned, so after callback_cancel its callback thread may still be
// inside a receiver's trigger. The trampoline therefore notes each call in
// flight, and cancel_callback waits until no call for the cancelled receiver
// is in flight on another thread: once it returns, the receiver may go. (A
// receiver cancelled from its own trigger, on the callback thread, does not
// wait for itself.) The lock also orders what a callback did before whatever
// the canceller does next.
class CallbacksInFlight {
 public:
  void registered(int callback_id, hibCall* receiver) {
    if (callback_id < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    receivers_[callback_id] = receiver;
  }

  void entering(hibCall* receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({receiver, std::this_thread::get_id()});
  }

  void left(hibCall* receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Call call{receiver, std::this_thread::get_id()};
    const auto found = std::find(calls_.begin(), calls_.end(), call);
    if (found != calls_.end()) calls_.erase(found);
    // Under the lock: a canceller cannot go on before this thread has let go.
    call_left_.notify_all();
  }

  void cancelled(int callback_id) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto registration = receivers_.find(callback_id);
    if (registration == receivers_.end()) return;
    hibCall* const receiver = registration->second;
    receivers_.erase(registration);
    const std::thread::id self = std::this_thread::get_id();
    call_left_.wait(lock, [&] {
      return std::none_of(calls_.begin(), calls_.end(),
                          [&](const Call& call) { return call.receiver == receiver && call.thread != self; });
    });
  }

 private:
  struct Call {
    hibCall* receiver;
    std::thread::id thread;
    bool operator==(const Call& other) const { return receiver == other.receiver && thread == other.thread; }
  };
  std::mutex mutex_;
  std::condition_variable call_left_;
  std::map<int, hibCall*> receivers_;
  std::vector<Call> calls_;
};

// Never destroyed: the client library's callback thread may still call the
// trampoline while static destruction runs.
CallbacksInFlight& callbacks_in_flight() {
  static CallbacksInFlight* const callbacks = new CallbacksInFlight;
  return *callbacks;
}

}  // namespace

hibCore& get_instance() {
  // Constructed once, by the first caller; concurrent first callers wait for it.
  static hibLinux instance;
  return instance;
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
  const int callback_id = get_instance().set_callback(pin, receiver, edge);
  callbacks_in_flight().registered(callback_id, receiver);
  return callback_id;
}
int cancel_callback(int callback_id) {
  const int result = get_instance().cancel_callback(callback_id);
  callbacks_in_flight().cancelled(callback_id);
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

void show_error(const std::string& text) { write_console_line("error: " + text); }
void show_hint(const std::string& text) { write_console_line("hint: " + text); }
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
    hibCall* const receiver = static_cast<hibCall*>(user);
    callbacks_in_flight().entering(receiver);
    receiver->trigger(static_cast<bcm_t>(gpio), level);
    callbacks_in_flight().left(receiver);
    return;
  }
  write_console_line("-- ONPULSE FAIL" + std::to_string(gpio));
}

const char* version() { return HIBRIX_VERSION; }

std::string banner() {
  return std::string("libHibrix ") + version() + " - maintainers <hibrix-dev@example.org>";
}

void greet() {
  // Each label goes out before its value is fetched, so whatever fetching
  // prints (the failed connection on first use, an error report) follows the
  // label on its line.
  write_console_line(banner());
  std::cout << "gpio:\t" << std::flush;
  int daemon_version = get_instance().get_pigpio_version();
  write_console_line(std::to_string(daemon_version));
  std::cout << "hw rev:\t" << std::flush;
  int revision = get_instance().get_hardware_revision();
  write_console_line(std::to_string(revision));
  std::cout << "deamon:\t" << std::flush;
  unsigned interface_version = get_instance().pigpiod_if_version();
  write_console_line(std::to_string(interface_version));
  write_console_line("\n");
}

}  // namespace hibrix
