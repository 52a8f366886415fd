#include "libhiblinux.h"

#include <atomic>
#include <csignal>
#include <string>

#include "console_lines.h"
#include "hibcall.h"
#include "hibi2c.h"
#include "pigpiod_client.h"

namespace hibrix {

namespace {

// Requests sent to the daemon and requests it has answered, over every
// connection of the process (see hibLinux::requests()).
std::atomic<uint64_t> requests_sent{0};
std::atomic<uint64_t> requests_answered{0};

void ignore_signal(int) {}

// The client library writes to its sockets without telling the kernel not to
// raise SIGPIPE, so once the daemon has gone, the program's next request would
// kill it. Unless the program handles or ignores SIGPIPE itself, a handler
// that does nothing is installed: the request then fails with the library's
// "failed to send" code, which the caller sees and the console shows like any
// other daemon error. A handler rather than SIG_IGN, because an ignored signal
// stays ignored across exec and would reach every program this one starts
// (a shell pipeline's `yes | head` then says "Broken pipe"), while a handler
// is reset to the default there.
void keep_sigpipe_from_killing() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
  const bool default_action = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
  if (!default_action) return;
  struct sigaction quiet {};
  quiet.sa_handler = &ignore_signal;
  quiet.sa_flags = SA_RESTART;
  sigemptyset(&quiet.sa_mask);
  ::sigaction(SIGPIPE, &quiet, nullptr);
}

}  // namespace

hibLinux::hibLinux() : pi(connect(nullptr, nullptr)) {}

hibLinux::~hibLinux() { ::pigpio_stop(pi); }

int hibLinux::connect(const char* host, const char* port) {
  keep_sigpipe_from_killing();
  int handle = counted([&] { return ::pigpio_start(const_cast<char*>(host), const_cast<char*>(port)); });
  // One write, so the line stays whole beside other threads' output.
  if (handle < 0) write_console_line("-- hibLinux(): FAIL");
  return handle;
}

int hibLinux::init(const std::string& host, const std::string& port) {
  pi = connect(host.c_str(), port.c_str());
  return pi;
}

int hibLinux::set_io_mode(bcm_t pin, io_t mode) {
  return when_connected([&] { return ::set_mode(pi, pin, mode); });
}

int hibLinux::get_io_mode(bcm_t pin) {
  return when_connected([&] { return ::get_mode(pi, pin); });
}

int hibLinux::set_pud_mode(bcm_t pin, pud_t pud) {
  return when_connected([&] { return ::set_pull_up_down(pi, pin, pud); });
}

int hibLinux::set_glitch_filter(bcm_t pin, unsigned steady_us) {
  return when_connected([&] { return ::set_glitch_filter(pi, pin, steady_us); });
}

int hibLinux::set_noise_filter(bcm_t pin, unsigned steady_us, unsigned active_us) {
  return when_connected([&] { return ::set_noise_filter(pi, pin, steady_us, active_us); });
}

int hibLinux::get_level(bcm_t pin) {
  return connected() ? counted([&] { return ::gpio_read(pi, pin); }) : kNotConnected;
}

int hibLinux::set_level(bcm_t pin, unsigned level) {
  return when_connected([&] { return ::gpio_write(pi, pin, level); });
}

int hibLinux::trigger_level(bcm_t pin, unsigned level, unsigned pulse_us) {
  return when_connected([&] { return ::gpio_trigger(pi, pin, pulse_us, level); });
}

int hibLinux::wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) {
  // Not counted: the wait is the client library's own, as long as the caller asked.
  return reported(connected() ? ::wait_for_edge(pi, pin, edge, timeout_s) : kNotConnected);
}

int hibLinux::set_callback(bcm_t pin, hibCall* receiver, edge_t edge) {
  return when_connected([&] { return ::callback_ex(pi, pin, edge, &hibrix::trigger, receiver); });
}

int hibLinux::cancel_callback(int callback_id) {
  return when_connected([&] { return ::callback_cancel(static_cast<unsigned>(callback_id)); });
}

int hibLinux::i2c_open(hibI2C& device) {
  device.handle = connected() ? counted([&] { return ::i2c_open(pi, device.bus, device.address, 0); }) : kNotConnected;
  return reported(device.handle);
}

int hibLinux::i2c_close(hibI2C& device) {
  return when_connected([&] { return ::i2c_close(pi, static_cast<unsigned>(device.handle)); });
}

int hibLinux::i2c_write_device(hibI2C& device, char* bytes, unsigned count) {
  return when_connected([&] { return ::i2c_write_device(pi, static_cast<unsigned>(device.handle), bytes, count); });
}

int hibLinux::hardware_PWM(bcm_t pin, unsigned frequency, unsigned duty) {
  return when_connected([&] { return ::hardware_PWM(pi, pin, frequency, duty); });
}

int hibLinux::hardware_clock(bcm_t pin, unsigned frequency) {
  return when_connected([&] { return ::hardware_clock(pi, pin, frequency); });
}

uint32_t hibLinux::get_current_tick() {
  // The library's own answer without a connection: its code, taken as unsigned.
  return connected() ? counted([&] { return ::get_current_tick(pi); }) : static_cast<uint32_t>(kNotConnected);
}

int hibLinux::get_hardware_revision() {
  return when_connected([&] { return static_cast<int>(::get_hardware_revision(pi)); });
}

int hibLinux::get_pigpio_version() {
  return when_connected([&] { return static_cast<int>(::get_pigpio_version(pi)); });
}

unsigned hibLinux::pigpiod_if_version() {
  return static_cast<unsigned>(reported(static_cast<int>(::pigpiod_if_version())));
}

void hibLinux::count_sent() { requests_sent.fetch_add(1); }
void hibLinux::count_answered() { requests_answered.fetch_add(1); }

hibLinux::request_count hibLinux::requests() {
  // Answered first: a request counted as answered is always counted as sent.
  const uint64_t answered = requests_answered.load();
  return {requests_sent.load(), answered};
}

int hibLinux::show_error(int code) {
  const char* text = ::pigpio_error(code);
  write_console_line("Error: " +
                     ((text != nullptr && *text != '\0') ? std::string(text) : "unknown error " + std::to_string(code)));
  return code;
}

}  // namespace hibrix
