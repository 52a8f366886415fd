// A small program for the tests that need a process of their own: the
// process-wide hardware object can be made only once per process, so a
// missing daemon and concurrent first use are each run in a fresh process.
//
//   hibrix_probe greet       greet() as the first hardware call
//   hibrix_probe no-daemon   a few reported and silent calls, with their results
//   hibrix_probe every-call  every hardware operation once, with its result
//   hibrix_probe devices     every device built, used and destroyed
//   hibrix_probe instances   many threads make the first call of get_instance at once
//   hibrix_probe sonar       a range finder's reading and what its worker publishes
//   hibrix_probe fail-lines  failed connections beside a thread that prints lines
//   hibrix_probe sigpipe     what a started program inherits for SIGPIPE, and a write to a closed pipe
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hibbeeper.h"
#include "hibbutton.h"
#include "hibbuzzer.h"
#include "hibi2c.h"
#include "hiblcd.h"
#include "hibled.h"
#include "hibrotarydial.h"
#include "hibsonar.h"
#include "hibtimer.h"
#include "libhibrix.h"

namespace {

void print_result(const std::string& name, long long result) {
  std::cout << name << "=" << result << std::endl;
}

int run_calls() {
  print_result("set_io_mode", hibrix::set_io_mode(hibrix::bcm_t(17), hibrix::IO_OUT));
  print_result("get_level", hibrix::get_level(hibrix::bcm_t(17)));
  print_result("set_level", hibrix::set_level(hibrix::bcm_t(17), 1));
  hibI2C device;
  device.address = 39;
  device.bus = 1;
  print_result("i2c_open", hibrix::i2c_open(device));
  print_result("handle", device.handle);
  char byte = 0x08;
  print_result("i2c_write_device", hibrix::i2c_write_device(device, &byte, 1));
  return 0;
}

// Every facade function and every operation of the instance, one line each.
int run_every_call() {
  using namespace hibrix;
  const bcm_t line = bcm_t(17);
  hibrix::hibCore& core = get_instance();
  print_result("set_io_mode", set_io_mode(line, IO_OUT));
  print_result("get_io_mode", get_io_mode(line));
  print_result("set_pud_mode", set_pud_mode(line, PUD_UP));
  print_result("set_glitch_filter", set_glitch_filter(line, 500));
  print_result("set_noise_filter", set_noise_filter(line, 500, 1000));
  print_result("get_level", get_level(line));
  print_result("set_level", set_level(line, 1));
  print_result("trigger_level", trigger_level(line, 10, 1));
  print_result("wait_for_edge", wait_for_edge(line, EDGE_EITHER, 0.01));
  print_result("set_callback", set_callback(line, nullptr, EDGE_EITHER));
  print_result("cancel_callback", cancel_callback(0));
  hibI2C device;
  device.address = 39;
  print_result("i2c_open", i2c_open(device));
  char byte = 0x08;
  print_result("i2c_write_device", i2c_write_device(device, &byte, 1));
  print_result("i2c_close", i2c_close(device));
  print_result("hardware_PWM", hardware_PWM(bcm_t(18), 1000, 500000));
  print_result("hardware_clock", hardware_clock(bcm_t(4), 100000));
  print_result("get_current_tick", get_current_tick());
  print_result("get_hardware_revision", core.get_hardware_revision());
  print_result("get_pigpio_version", core.get_pigpio_version());
  return 0;
}

// Each device with its pins or its handle, used as a program would, then
// destroyed. (Not the LED's pulse or the beeper's tone: their workers are
// detached, and nothing orders their end before the process's, which the
// thread sanitizer rightly reports.)
int run_devices() {
  using hibrix::bcm_t;
  {
    hibButton button(bcm_t(5));
    hibRotaryDial dial(bcm_t(17), bcm_t(27), bcm_t(22));
    hibLED led(bcm_t(6));
    led.change_state(true);
    hibBeeper beeper(bcm_t(12));
    beeper.toggle_state();
    hibBuzzer buzzer(bcm_t(13));
    buzzer.buzz(1, 1);
    hibTimer timer(1, 1, 2);
    timer.start();
    hibLCD display(39, 1);
    display.write(0, 0, "x");
    hibSonar sonar(bcm_t(23), bcm_t(24));
    sonar.distance(10);
    sonar.start(100.0);
    sonar.stop();
  }
  std::cout << "devices gone" << std::endl;
  return 0;
}

int run_instances() {
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<hibrix::hibCore*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      seen[i] = &hibrix::get_instance();
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (auto& thread : threads) thread.join();
  std::set<hibrix::hibCore*> distinct(seen.begin(), seen.end());
  print_result("instances", static_cast<long long>(distinct.size()));
  return 0;
}

// One reading and half a second of measuring; nothing may pass for a distance.
int run_sonar() {
  hibSonar sonar(hibrix::bcm_t(23), hibrix::bcm_t(24));
  const double reading = sonar.distance(10);
  std::cout << "distance " << (std::isnan(reading) ? "nan" : std::to_string(reading)) << std::endl;
  std::atomic<int> published{0};
  sonar.value_changed.connect([&published](double) { ++published; });
  sonar.start(1000.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sonar.stop();
  std::cout << "published " << published << std::endl;
  return 0;
}

// The failure line of many connections that fail, while another thread
// writes lines of its own, each in one write.
int run_fail_lines() {
  std::atomic<bool> done{false};
  std::thread other([&done] {
    for (int i = 0; i < 100000 && !done; ++i) std::cout << "other line\n" << std::flush;
  });
  const char* port = std::getenv("PIGPIO_PORT");
  for (int i = 0; i < 2000; ++i) hibrix::get_instance().init("127.0.0.1", port != nullptr ? port : "8888");
  done = true;
  other.join();
  return 0;
}

// After the first use of the hardware: the signals a started program finds
// ignored (its SigIgn mask), and this program's own write to a pipe nobody reads.
int run_sigpipe() {
  hibrix::get_instance();
  std::cout << std::flush;
  if (std::system("grep '^SigIgn:' /proc/self/status") != 0) return 1;
  int ends[2];
  if (::pipe(ends) != 0) return 1;
  ::close(ends[0]);
  const ssize_t written = ::write(ends[1], "x", 1);
  std::cout << "write " << (written < 0 && errno == EPIPE ? "EPIPE" : std::to_string(written)) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "greet") {
    hibrix::greet();
    return 0;
  }
  if (scenario == "no-daemon") return run_calls();
  if (scenario == "every-call") return run_every_call();
  if (scenario == "devices") return run_devices();
  if (scenario == "instances") return run_instances();
  if (scenario == "sonar") return run_sonar();
  if (scenario == "fail-lines") return run_fail_lines();
  if (scenario == "sigpipe") return run_sigpipe();
  std::cerr << "usage: hibrix_probe greet|no-daemon|every-call|devices|instances|sonar|fail-lines|sigpipe" << std::endl;
  return 2;
}
