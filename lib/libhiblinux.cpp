#include "libhiblinux.h"

#include <csignal>
#include <iostream>
#include <string>

#include "hibcall.h"
#include "hibi2c.h"
#include "pigpiod_client.h"

namespace hibrix {

namespace {

// The client library writes to its sockets without telling the kernel not to
// raise SIGPIPE, so once the daemon has gone, the program's next request would
// kill it. Unless the program handles or ignores SIGPIPE itself, it is
// ignored; the request then fails with the library's "failed to send" code,
// which the caller sees and the console shows like any other daemon error.
void keep_sigpipe_from_killing() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
  const bool default_action = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
  if (!default_action) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace

hibLinux::hibLinux() : pi(connect(nullptr, nullptr)) {}

hibLinux::~hibLinux() { ::pigpio_stop(pi); }

int hibLinux::connect(const char* host, const char* port) {
  keep_sigpipe_from_killing();
  int handle = ::pigpio_start(const_cast<char*>(host), const_cast<char*>(port));
  if (handle < 0) std::cout << "-- hibLinux(): FAIL" << std::endl;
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

int hibLinux::get_level(bcm_t pin) { return connected() ? ::gpio_read(pi, pin) : kNotConnected; }

int hibLinux::set_level(bcm_t pin, unsigned level) {
  return when_connected([&] { return ::gpio_write(pi, pin, level); });
}

int hibLinux::trigger_level(bcm_t pin, unsigned level, unsigned pulse_us) {
  return when_connected([&] { return ::gpio_trigger(pi, pin, pulse_us, level); });
}

int hibLinux::wait_for_edge(bcm_t pin, edge_t edge, double timeout_s) {
  return when_connected([&] { return ::wait_for_edge(pi, pin, edge, timeout_s); });
}

int hibLinux::set_callback(bcm_t pin, hibCall* receiver, edge_t edge) {
  return when_connected([&] { return ::callback_ex(pi, pin, edge, &hibrix::trigger, receiver); });
}

int hibLinux::cancel_callback(int callback_id) {
  return when_connected([&] { return ::callback_cancel(static_cast<unsigned>(callback_id)); });
}

int hibLinux::i2c_open(hibI2C& device) {
  device.handle = connected() ? ::i2c_open(pi, device.bus, device.address, 0) : kNotConnected;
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
  return connected() ? ::get_current_tick(pi) : static_cast<uint32_t>(kNotConnected);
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

int hibLinux::show_error(int code) {
  const char* text = ::pigpio_error(code);
  // One write per line, so lines from several threads do not interleave.
  std::string line = "Error: ";
  line += (text != nullptr && *text != '\0') ? std::string(text) : "unknown error " + std::to_string(code);
  line += '\n';
  std::cout << line << std::flush;
  return code;
}

}  // namespace hibrix
