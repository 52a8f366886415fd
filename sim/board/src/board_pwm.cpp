// The board's front for software PWM and servo pulses on gpio 0-31, with the
// daemon's checks, codes and answers, and its getters for every function.
#include "board_core.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/pwm_tables.hpp"

namespace pigd::sim {

namespace {

// The limit is the number of software trains, so update_soft_output has a train for every line
// that passes the test.
constexpr unsigned kUserLines = TimedOutputs::kSoftLines;

}  // namespace

// The shared path of the PWM and servo setters: test the line, lock, run the body, update the
// level, then deliver and settle without the lock. The body runs with the mutex held and must not
// lock it again. The template is defined here, so it is for callers in this file.
template <class Body>
int32_t BoardImpl::on_user_line(unsigned gpio, Body body) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  BoardClock::OutsideCall call(clock);
  uint64_t ticket = 0;
  int32_t result;
  bool settle;
  {
    std::lock_guard<std::mutex> lock(mutex);
    result = body(functions[gpio], lines[gpio]);
    // This runs after a refused body too; the bodies return their errors before changing anything.
    update_level(gpio, ticket);
    settle = take_servo_settle();
  }
  hub.deliver(ticket);
  // The sleep delays only this caller, because the mutex is already free.
  if (settle) settle_servo_pulse();
  return result;
}

int PwmFront::set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) {
  return impl_->on_user_line(gpio, [&](PwmFront::LineFunction& state, LineBank::Line& line) -> int32_t {
    // The top of the scale is the line's own range, so the same dutycycle can be good on one line
    // and refused on another.
    if (dutycycle > state.range) return wire::kBadDutycycle;
    if (state.function != PwmFront::Function::kPwm) {
      impl_->switch_off(gpio);
      state.function = PwmFront::Function::kPwm;
    }
    line.mode = kOutput;
    // The width is set after switch_off, which zeroes it. update_soft_output then turns it into
    // slots: width 128 of range 255 with a real range of 200 gives 128 * 200 / 255 = 100 slots
    // high.
    state.width = dutycycle;
    impl_->update_soft_output(gpio);
    return 0;
  });
}

int PwmFront::set_pwm_range(unsigned gpio, unsigned range) {
  return impl_->on_user_line(gpio, [&](PwmFront::LineFunction& state, LineBank::Line&) -> int32_t {
    if (range < pwm_tables::kMinRange || range > pwm_tables::kMaxRange) return wire::kBadDutyrange;
    if (state.function == PwmFront::Function::kPwm && state.width) {
      // Keeps the share of high time by scaling with the old range, so it must come before the
      // range is replaced: 25 of 100 becomes 250 of 1000. The division rounds down, and the 64-bit
      // product cannot overflow.
      state.width = unsigned(uint64_t(range) * state.width / state.range);
      state.range = range;
      impl_->update_soft_output(gpio);
    }
    // With no PWM pulses running only the range is stored. A servo's width is in microseconds and
    // must not be scaled.
    state.range = range;
    return int32_t(pwm_tables::real_range(state.frequency_index));
  });
}

int PwmFront::set_pwm_frequency(unsigned gpio, unsigned frequency) {
  return impl_->on_user_line(gpio, [&](PwmFront::LineFunction& state, LineBank::Line&) -> int32_t {
    // The line gets the frequency index_for picks, which may differ from the request, so the
    // answer is the one in use. A running PWM keeps its width and range, and its slots are worked
    // out again from the new real range.
    state.frequency_index = pwm_tables::index_for(frequency);
    if (state.function == PwmFront::Function::kPwm && state.width) impl_->update_soft_output(gpio);
    return int32_t(pwm_tables::frequency(state.frequency_index));
  });
}

int PwmFront::set_servo_pulsewidth(unsigned gpio, unsigned width) {
  return impl_->on_user_line(gpio, [&](PwmFront::LineFunction& state, LineBank::Line& line) -> int32_t {
    // 0 is let through below the minimum because it stops the pulses. A pulse already high then
    // ends at its own time, and the call waits for the settle time.
    if ((width != 0 && width < pwm_tables::kServoMinUs) || width > pwm_tables::kServoMaxUs)
      return wire::kBadPulsewidth;
    if (state.function != PwmFront::Function::kServo) {
      impl_->switch_off(gpio);
      state.function = PwmFront::Function::kServo;
    }
    line.mode = kOutput;
    state.width = width;
    impl_->update_soft_output(gpio);
    return 0;
  });
}

// ---- getters: they test no permission and change nothing ---------------------

template <class Answer>
int32_t BoardImpl::about_user_line(unsigned gpio, Answer answer) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  // Called before the lock is taken; event handlers such as run_output_edges take the same mutex.
  clock_catch_up();
  std::lock_guard<std::mutex> lock(mutex);
  return answer(functions[gpio]);
}

int PwmFront::pwm_range(unsigned gpio) const {
  return impl_->about_user_line(gpio, [](const PwmFront::LineFunction& state) -> int32_t {
    if (state.function == PwmFront::Function::kHardwarePwm || state.function == PwmFront::Function::kHardwareClock)
      return int32_t(pwm_tables::kHardwareRange);
    return int32_t(state.range);
  });
}

// For hardware functions this is the achieved frequency of the source, not the requested one.
int PwmFront::pwm_frequency(unsigned gpio) const {
  return impl_->about_user_line(gpio, [&](const PwmFront::LineFunction& state) -> int32_t {
    if (state.function == PwmFront::Function::kHardwarePwm)
      return int32_t(impl_->outputs.setting(unsigned(TimedOutputs::pwm_source(gpio))).achieved_hz);
    if (state.function == PwmFront::Function::kHardwareClock)
      return int32_t(impl_->outputs.setting(unsigned(TimedOutputs::clock_source(gpio))).achieved_hz);
    return int32_t(pwm_tables::frequency(state.frequency_index));
  });
}

int PwmFront::pwm_real_range(unsigned gpio) const {
  return impl_->about_user_line(gpio, [&](const PwmFront::LineFunction& state) -> int32_t {
    if (state.function == PwmFront::Function::kHardwarePwm)
      return int32_t(impl_->outputs.setting(unsigned(TimedOutputs::pwm_source(gpio))).real_range);
    if (state.function == PwmFront::Function::kHardwareClock) return int32_t(pwm_tables::kHardwareRange);
    return int32_t(pwm_tables::real_range(state.frequency_index));
  });
}

int PwmFront::pwm_dutycycle(unsigned gpio) const {
  return impl_->about_user_line(gpio, [&](const PwmFront::LineFunction& state) -> int32_t {
    switch (state.function) {
      case PwmFront::Function::kHardwarePwm:
        return int32_t(impl_->outputs.setting(unsigned(TimedOutputs::pwm_source(gpio))).duty);
      case PwmFront::Function::kHardwareClock:
        // A hardware clock is high for half of each period, so its duty is half the hardware
        // range.
        return int32_t(pwm_tables::kHardwareRange / 2);
      case PwmFront::Function::kPwm:
        // A PWM set to 0 keeps its function, so it answers 0 and not the error.
        return int32_t(state.width);
      default:
        return wire::kNotPwmGpio;
    }
  });
}

int PwmFront::servo_pulsewidth(unsigned gpio) const {
  return impl_->about_user_line(gpio, [](const PwmFront::LineFunction& state) -> int32_t {
    // Width 0 on a servo line likewise answers 0; the error means that the line has another
    // function.
    return state.function == PwmFront::Function::kServo ? int32_t(state.width) : int32_t(wire::kNotServoGpio);
  });
}

}  // namespace pigd::sim
