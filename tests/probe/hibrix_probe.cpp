// A small program for the tests that need a process of their own: the
// process-wide hardware object can be made only once per process, so a
// missing daemon and concurrent first use are each run in a fresh process.
//
//   hibrix_probe greet       greet() as the first hardware call
//   hibrix_probe no-daemon   a few reported and silent calls, with their results
//   hibrix_probe instances   many threads make the first call of get_instance at once
#include <atomic>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hibi2c.h"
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

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "greet") {
    hibrix::greet();
    return 0;
  }
  if (scenario == "no-daemon") return run_calls();
  if (scenario == "instances") return run_instances();
  std::cerr << "usage: hibrix_probe greet|no-daemon|instances" << std::endl;
  return 2;
}
