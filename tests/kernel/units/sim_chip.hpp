// The test bed's gpio-sim chip as the units' tests see it inside the VM:
// where it is now (it moves when it goes live again), its lines' pulls (the
// only way its inputs change) and values. Outside the bed the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testbed {

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  return text;
}

inline bool write_text(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text << "\n";
  file.flush();
  return static_cast<bool>(file);
}

class SimChip {
 public:
  static bool present() { return !env("KERNEL_TESTBED_CONFIGFS").empty(); }
  static std::string configfs() { return env("KERNEL_TESTBED_CONFIGFS"); }
  static std::string name() { return read_text(configfs() + "/gpio-bank0/chip_name"); }
  static std::string path() { return "/dev/" + name(); }
  static std::string label() { return env("KERNEL_TESTBED_CHIP_LABEL"); }
  static std::string line_dir(unsigned offset) {
    return "/sys/devices/platform/" + read_text(configfs() + "/dev_name") + "/" + name() + "/sim_gpio" +
           std::to_string(offset);
  }
  static bool pull(unsigned offset, bool up) { return write_text(line_dir(offset) + "/pull", up ? "pull-up" : "pull-down"); }
  static std::string pull_of(unsigned offset) { return read_text(line_dir(offset) + "/pull"); }
  static std::string value(unsigned offset) { return read_text(line_dir(offset) + "/value"); }
  static bool live(bool on) { return write_text(configfs() + "/live", on ? "1" : "0"); }
};

#define REQUIRE_TESTBED()                                                               \
  do {                                                                                  \
    if (!testbed::SimChip::present()) GTEST_SKIP() << "not inside the kernel test bed"; \
  } while (0)

// Waits, without a deadline that judges anything, for a condition a callback
// makes true; the minute is only there so that a fault ends the test.
class Waiter {
 public:
  template <class F>
  void update(F&& change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  bool wait(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), done);
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Checks a condition no callback announces (bytes arriving at a tty) until
// it holds; the minute is only there so that a fault ends the test.
inline bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testbed
