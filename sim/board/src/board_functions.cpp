// The board's front for the lines' output functions and their switch-off.
#include "board_core.hpp"
#include "pigsim/wire_errors.hpp"

namespace pigsim {

void Board::Impl::switch_off(unsigned gpio) {
  LineBank::Line& line = lines[gpio];
  LineFunction& state = functions[gpio];
  switch (state.function) {
    case Function::kPwm:
      line.latch = 0;
      break;
    case Function::kServo:
    case Function::kHardwareClock:
    case Function::kHardwarePwm:
    case Function::kUndefined:
    case Function::kWrite:
      break;
  }
  state.width = 0;
}

Board::LineFunction Board::line_function(unsigned gpio) const {
  if (gpio >= kLineCount) return {};
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->functions[gpio];
}

void Board::wave_transmit_starts() {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->wave_clock_set_up) return;
  impl_->wave_clock_set_up = true;
  for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
    LineFunction& state = impl_->functions[gpio];
    if (state.function != Function::kHardwarePwm) continue;
    impl_->lines[gpio].hardware.pwm_hz = 0;
    impl_->lines[gpio].hardware.pwm_duty = 0;
    state.function = Function::kUndefined;
  }
}

int Board::hardware_clock(unsigned gpio, unsigned frequency) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  uint64_t ticket = 0;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int result = impl_->lines.set_clock(gpio, frequency);
    if (result < 0) return result;
    LineFunction& state = impl_->functions[gpio];
    if (frequency == 0) {
      if (state.function == Function::kHardwareClock) state.function = Function::kUndefined;
    } else {
      // The daemon does no switch-off before a clock takes the line.
      impl_->lines[gpio].mode = unsigned(LineBank::clock_mode(gpio));
      state.function = Function::kHardwareClock;
    }
    impl_->update_level(gpio, ticket);
  }
  impl_->hub.deliver(ticket);
  return 0;
}

int Board::hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  uint64_t ticket = 0;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const int result = impl_->lines.set_pwm(gpio, frequency, duty);
    if (result < 0) return result;
    LineFunction& state = impl_->functions[gpio];
    if (frequency == 0) {
      if (state.function == Function::kHardwarePwm) state.function = Function::kUndefined;
    } else {
      impl_->wave_clock_set_up = false;
      if (state.function != Function::kHardwarePwm) {
        impl_->switch_off(gpio);
        impl_->lines[gpio].mode = unsigned(LineBank::pwm_mode(gpio));
        state.function = Function::kHardwarePwm;
      }
    }
    impl_->update_level(gpio, ticket);
  }
  impl_->hub.deliver(ticket);
  return 0;
}

}  // namespace pigsim
