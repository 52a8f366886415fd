// The kernel backend's lines: modes, pulls, levels, banks, trigger pulses and
// watchdogs, each line claimed from the kernel on first use.
#include <chrono>

#include "kernel_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

namespace {

constexpr unsigned kUserLines = 32;
// How long a trigger waits for the timing thread at most.
constexpr auto kLongestWait = std::chrono::seconds(2);

}  // namespace

int LinesFront::set_mode(unsigned gpio, unsigned mode) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (mode > kAlt3) return wire::kBadMode;
  // The character device offers no alternative function.
  if (mode != kInput && mode != kOutput) return wire::kNotPermitted;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  if (gpio < kUserLines) {
    SoftOutput& out = k_.soft[gpio];
    if (k_.lines[gpio].mode != mode) {
      k_.stop_soft(gpio);
      out.function = SoftOutput::Function::kNone;
    }
  }
  if (k_.lines[gpio].mode == mode) return 0;
  return k_.set_direction(gpio, mode);
}

int LinesFront::get_mode(unsigned gpio) const {
  if (gpio >= kLineCount) return wire::kBadGpio;
  std::lock_guard lock(k_.mutex);
  if (gpio >= k_.line_count) return wire::kBadGpio;
  if (k_.chip_gone) return wire::kNotPermitted;
  if (k_.lines[gpio].claimed) return int(k_.lines[gpio].mode);
  LineInfo info;
  const int rc = k_.devices.chip->line_info(gpio, info);
  if (rc < 0) return k_.fault(gpio, rc, "reading its state");
  return info.output ? kOutput : kInput;
}

int LinesFront::set_pull(unsigned gpio, unsigned pud) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (pud > kPullUp) return wire::kBadPud;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  const unsigned before = k_.lines[gpio].pull;
  k_.lines[gpio].pull = pud;
  const int rc = k_.set_direction(gpio, k_.lines[gpio].mode);
  if (rc < 0) k_.lines[gpio].pull = before;
  return rc;
}

int LinesFront::read(unsigned gpio) const {
  if (gpio >= kLineCount) return wire::kBadGpio;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  const int level = k_.devices.chip->get_value(gpio);
  if (level < 0) return k_.fault(gpio, level, "reading it");
  return level;
}

int LinesFront::write(unsigned gpio, unsigned level) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (level > 1) return wire::kBadLevel;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  if (gpio < kUserLines && k_.soft[gpio].function != SoftOutput::Function::kWrite) {
    k_.stop_soft(gpio);
    k_.soft[gpio].function = SoftOutput::Function::kWrite;
  }
  return k_.drive(gpio, level);
}

// The banks read every line the kernel tells without taking it (see peek);
// a line held elsewhere reads 0. A client reads
// bank 1 when it connects, and its callbacks count on those levels. A chip
// gone away answers as READ does.
int64_t LinesFront::read_bank(unsigned first) const {
  std::lock_guard lock(k_.mutex);
  int64_t bits = 0;
  for (unsigned gpio = first; gpio < first + 32 && gpio < kLineCount; ++gpio)
    if (k_.peek(gpio) > 0) bits |= int64_t(1) << (gpio - first);
  if (k_.chip_gone) return wire::kNotPermitted;
  return bits;
}

int64_t LinesFront::read_bank1() const { return read_bank(0); }

int64_t LinesFront::read_bank2() const { return read_bank(32); }

// Only the latches change: a line that is an input keeps reading its input.
// Every line is claimed first, so that a line the kernel will not give
// answers its code as WRITE does and the bank's other lines stay as they were.
int LinesFront::write_bank(unsigned bank, uint32_t bits, unsigned level) {
  if (bank != 1 && bank != 2) return wire::kBadParam;
  const unsigned first = bank == 1 ? 0 : 32;
  std::lock_guard lock(k_.mutex);
  if (k_.chip_gone) return wire::kNotPermitted;
  int refused = 0;
  for (unsigned bit = 0; bit < 32 && first + bit < k_.line_count; ++bit) {
    if (!(bits & (1u << bit))) continue;
    const int rc = k_.claim(first + bit);
    if (rc != 0 && refused == 0) refused = rc;
  }
  if (refused != 0) return refused;
  for (unsigned bit = 0; bit < 32 && first + bit < k_.line_count; ++bit) {
    if (!(bits & (1u << bit))) continue;
    const unsigned gpio = first + bit;
    k_.lines[gpio].latch = level ? 1 : 0;
    if (k_.lines[gpio].mode == kOutput) {
      if (const int rc = k_.drive(gpio, level ? 1 : 0)) return rc;
    }
  }
  return 0;
}

// As the daemon does it: the level, a busy wait of the pulse, the other level.
// The timing thread makes the pulse: its width runs from the time the rise
// was made, whatever the writes take. The command answers once it is made.
int LinesFront::trigger(unsigned gpio, unsigned pulse_us, unsigned level) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (level > 1) return wire::kBadLevel;
  if (pulse_us == 0 || pulse_us > 100) return wire::kBadPulselen;
  std::unique_lock lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  // An input only takes the latch, as the daemon's output register does.
  if (k_.lines[gpio].mode != kOutput) {
    k_.lines[gpio].latch = level ? 0 : 1;
    return 0;
  }
  SoftOutput::Trigger& trigger = k_.soft[gpio].trigger;
  const auto made = [&] { return !trigger.busy() || k_.daemon.stopping(); };
  // Another client's pulse on the line ends first.
  k_.triggers_done.wait_for(lock, kLongestWait, made);
  trigger.rise_pending = true;
  trigger.level = level;
  trigger.width_us = pulse_us;
  k_.arm_outputs();
  k_.triggers_done.wait_for(lock, kLongestWait, made);
  return 0;
}

int LinesFront::set_watchdog(unsigned gpio, unsigned timeout_ms) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (timeout_ms > 60000) return wire::kBadWdogTimeout;
  std::lock_guard lock(k_.mutex);
  if (const int rc = k_.claim(gpio)) return rc;
  k_.daemon.watch().set_watchdog(gpio, timeout_ms);
  return 0;
}

}  // namespace pigd::cdev
