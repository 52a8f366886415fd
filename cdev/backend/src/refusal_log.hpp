// The log of a line's refused commands, kept short: a client that retries a
// line another program holds would otherwise write a line per command.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pigd::cdev {

class RefusalLog {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit RefusalLog(Sink sink) : sink_(std::move(sink)) {}

  // A command on `gpio` refused while `doing` it, for `cause`. The first
  // refusal for a cause is logged; its repeats are counted, and the count is
  // logged at 10, 100, 1000, ... and when the cause changes.
  void refused(unsigned gpio, const char* doing, const std::string& cause);
  // The line works again: the count of its last refusals is logged.
  void cleared(unsigned gpio);

  static constexpr unsigned kLines = 54;

 private:
  struct Refusals {
    std::string cause;
    uint64_t count = 0;  // refusals for `cause` in a row
    uint64_t told = 0;   // the count the log last gave
  };
  void tell_count(unsigned gpio, Refusals& r);

  Sink sink_;
  std::array<Refusals, kLines> lines_{};
};

}  // namespace pigd::cdev
