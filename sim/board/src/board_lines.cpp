// The board's front for its lines: modes, pulls, levels, outside drivers,
// filters and watchdogs, with the daemon's checks and codes.
#include <utility>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {
// Triggers, filters and watchdogs reach only the lines that LineWatch covers; modes, pulls and
// levels go up to kLineCount.
constexpr unsigned kUserLines = LineWatch::kLines;
}  // namespace

int LinesFront::set_mode(unsigned gpio, unsigned mode) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (mode > kAlt3) return wire::kBadMode;
  impl_->change_line(gpio, [&](LineBank::Line& line) {
    // Setting the mode a line already has leaves its function running: a PWM on an output survives
    // another call for output. Only a different mode switches it off.
    if (line.mode != mode) {
      impl_->switch_off(gpio);
      impl_->functions[gpio].function = PwmFront::Function::kUndefined;
    }
    line.mode = mode;
  });
  return 0;
}

int LinesFront::get_mode(unsigned gpio) const {
  if (gpio >= kLineCount) return wire::kBadGpio;
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(impl_->lines[gpio].mode);
}

int LinesFront::set_pull(unsigned gpio, unsigned pud) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (pud > kPullUp) return wire::kBadPud;
  // A pull does not end the line's function, unlike a change of mode.
  impl_->change_line(gpio, [&](LineBank::Line& line) { line.pull = pud; });
  return 0;
}

// Gives the level the line shows, which can differ from what was last written; output_latch gives
// the written one.
int LinesFront::read(unsigned gpio) const {
  if (gpio >= kLineCount) return wire::kBadGpio;
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return int(impl_->lines[gpio].level);
}

int LinesFront::write(unsigned gpio, unsigned level) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  if (level > 1) return wire::kBadLevel;
  impl_->change_line(gpio, [&](LineBank::Line& line) {
    // The old function stops (a PWM's stop clears the latch), then the level
    // is latched. The board shows only the end state of this one change, so
    // a line that already shows the level does not glitch.
    if (impl_->functions[gpio].function != PwmFront::Function::kWrite) {
      impl_->switch_off(gpio);
      // Once the function is kWrite, further writes skip the switch-off and change only the mode
      // and the latch.
      impl_->functions[gpio].function = PwmFront::Function::kWrite;
    }
    line.mode = kOutput;
    line.latch = level;
  });
  return 0;
}

// An int could not hold a bank with bit 31 set as a positive number, and negative results are
// error codes elsewhere in this front, hence the wider type.
int64_t LinesFront::read_bank1() const {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines.levels_from(0);
}

int64_t LinesFront::read_bank2() const {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines.levels_from(32);
}

// Sets only the latches of the chosen lines. Their modes and functions stay as they are, where
// write makes the line an output and ends its old function. Bit 3 of bank 2 is gpio 35, and a zero
// bit leaves its line alone.
int LinesFront::write_bank(unsigned bank, uint32_t bits, unsigned level) {
  if (bank != 1 && bank != 2) return wire::kBadParam;
  BoardClock::OutsideCall call(impl_->clock);
  const unsigned first = bank == 1 ? 0 : 32;
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Bits past the last line are passed over without an error.
    for (unsigned bit = 0; bit < 32 && first + bit < kLineCount; ++bit) {
      if (!(bits & (1u << bit))) continue;
      impl_->lines[first + bit].latch = level ? 1 : 0;
      // All changed lines share one ticket, delivered once after the lock is released.
      impl_->update_level(first + bit, ticket);
    }
  }
  impl_->hub.deliver(ticket);
  return 0;
}

// Makes one pulse of 1 to 100 microseconds. With level 1 and 50, the latch is 1 at the start and 0
// at start + 50. Mode and function are not touched.
int LinesFront::trigger(unsigned gpio, unsigned pulse_us, unsigned level) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (level > 1) return wire::kBadLevel;
  if (pulse_us == 0 || pulse_us > 100) return wire::kBadPulselen;
  BoardClock::OutsideCall call(impl_->clock);
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // One time for the start edge and the end's schedule: the pulse is exact.
    const uint64_t start = impl_->clock.stamp();
    BoardClock::EventScope at_start(impl_->clock, start);
    impl_->lines[gpio].latch = level;
    impl_->update_level(gpio, ticket);
    // The event runs after this call has returned, so it holds copies of gpio and level, and the
    // front must still exist then. It locks the mutex that is held here, so it has to run later
    // and not inside schedule.
    impl_->clock.schedule(start + pulse_us, [this, gpio, level] {
      uint64_t end_ticket = 0;
      {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // The pulse ends at the opposite of its level, not at the latch from before: a level 1
        // pulse on a line already latched at 1 leaves it at 0.
        impl_->lines[gpio].latch = level ? 0 : 1;
        impl_->update_level(gpio, end_ticket);
      }
      impl_->hub.deliver(end_ticket);
    });
  }
  impl_->hub.deliver(ticket);
  return 0;
}

// The steady time may be 0 to 300000 microseconds. The value is changed under the mutex, as are
// the noise filter and the watchdog below.
int NotifyFront::set_glitch_filter(unsigned gpio, unsigned steady_us) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (steady_us > 300000) return wire::kBadFilter;
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.watch().set_glitch(gpio, steady_us);
  return 0;
}

int NotifyFront::set_noise_filter(unsigned gpio, unsigned steady_us, unsigned active_us) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  // Both times are tested before either is stored, so a refused call leaves the old filter whole.
  if (steady_us > 300000 || active_us > 1000000) return wire::kBadFilter;
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.watch().set_noise(gpio, steady_us, active_us);
  return 0;
}

// The timeout is in milliseconds, up to one minute, while the filters count in microseconds.
int LinesFront::set_watchdog(unsigned gpio, unsigned timeout_ms) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (timeout_ms > 60000) return wire::kBadWdogTimeout;
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.watch().set_watchdog(gpio, timeout_ms);
  return 0;
}

// This getter has no error code: a line out of range reads as kPullOff, the same as a real line
// without a pull. The filter, watchdog and latch getters answer 0 in the same way.
unsigned LinesFront::pull(unsigned gpio) const {
  if (gpio >= kLineCount) return kPullOff;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].pull;
}

unsigned NotifyFront::glitch_steady(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.watch().glitch_steady(gpio);
}

unsigned NotifyFront::noise_steady(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.watch().noise_steady(gpio);
}

unsigned NotifyFront::noise_active(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.watch().noise_active(gpio);
}

unsigned LinesFront::watchdog_timeout(unsigned gpio) const {
  if (gpio >= kUserLines) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.watch().watchdog_timeout(gpio);
}

unsigned LinesFront::output_latch(unsigned gpio) const {
  if (gpio >= kLineCount) return 0;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].latch;
}

// This word comes from the daemon's handles and not from the lines, so it need not equal
// read_bank1.
uint32_t NotifyFront::reported_bank1() const {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.handles().reported();
}

// ---- outside drivers and level listeners ----------------------------------------

void DriversFront::drive(unsigned gpio, unsigned level) {
  if (gpio >= kLineCount) return;
  // Any level but 0 drives the line high; there is no error for 2 or more, as there is in write.
  impl_->change_line(gpio, [&](LineBank::Line& line) { line.driver = level ? 1 : 0; });
}

void DriversFront::release(unsigned gpio) {
  if (gpio >= kLineCount) return;
  // -1 stands for no driver, since 0 is a driver holding the line low.
  impl_->change_line(gpio, [&](LineBank::Line& line) { line.driver = -1; });
}

bool DriversFront::driven(unsigned gpio) const {
  if (gpio >= kLineCount) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lines[gpio].driver >= 0;
}

// The id returned is what remove_level_listener needs, so the caller must keep it.
int ListenersFront::add_level_listener(LevelListener listener) { return impl_->hub.add(std::move(listener)); }
void ListenersFront::remove_level_listener(int id) { impl_->hub.remove(id); }

}  // namespace pigd::sim
