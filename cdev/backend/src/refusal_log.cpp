/*
 * Thins out the refusals logged for a line by keeping its last cause with two counts, those seen
 * and those already told. A new cause or a cleared line first tells what is still owed.
 */
#include "refusal_log.hpp"

namespace pigd::cdev {

namespace {

bool power_of_ten(uint64_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

void RefusalLog::refused(unsigned gpio, const char* doing, const std::string& cause) {
  if (gpio >= kLines) return;
  Refusals& r = lines_[gpio];
  if (r.count > 0 && r.cause == cause) {
    ++r.count;
    // The count is at least 2 here, so 10 is the first to be logged.
    if (power_of_ten(r.count)) {
      sink_("gpio " + std::to_string(gpio) + ": refused " + std::to_string(r.count) + " times so far: " + cause);
      r.told = r.count;
    }
    return;
  }
  // Must come before the cause and counts are overwritten, or the old total is lost.
  tell_count(gpio, r);
  r.cause = cause;
  r.count = r.told = 1;
  sink_("gpio " + std::to_string(gpio) + ": " + doing + ": " + cause + " (repeats are counted)");
}

void RefusalLog::cleared(unsigned gpio) {
  if (gpio >= kLines) return;
  tell_count(gpio, lines_[gpio]);
  lines_[gpio] = Refusals{};
}

void RefusalLog::tell_count(unsigned gpio, Refusals& r) {
  if (r.count > r.told)
    sink_("gpio " + std::to_string(gpio) + ": refused " + std::to_string(r.count) + " times in all: " + r.cause);
  r.told = r.count;
}

}  // namespace pigd::cdev
