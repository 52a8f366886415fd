#include "console_lines.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

namespace hibrix {

namespace {

std::mutex& console_mutex() {
  // Never destroyed: a thread may still write while the process exits.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

void write_console_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(console_mutex());
  std::cout << line + '\n' << std::flush;
}

void write_last_lines_and_exit(const std::vector<std::string>& lines, int status) {
  // Held until the process ends.
  console_mutex().lock();
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  std::cout << text << std::flush;
  std::_Exit(status);
}

}  // namespace hibrix
