// Captures what the process writes to file descriptor 1 (std::cout, printf,
// and any thread's output) from construction until text().
#pragma once

#include <string>
#include <thread>

namespace hibtest {

class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;

  // Stops capturing (the first time) and returns everything written.
  std::string text();

 private:
  void stop();

  int saved_fd_ = -1;
  int read_fd_ = -1;
  bool stopped_ = false;
  std::string captured_;
  std::thread reader_;
};

}  // namespace hibtest
