// The board's front for the lines' output functions: their switch-off, the
// hardware PWM and clock (HP, HC), and the wave transmit that takes the PWM
// peripheral.
#include "board_core.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/pwm_tables.hpp"

namespace pigd::sim {

namespace {
// Clock 1 is given out only with this in bits 24-31 of the line number.
constexpr uint32_t kClockPassword = 0x5A;
// A plain line number on this list is refused before a lock is taken or a setting read, so the
// refusal changes nothing.
constexpr unsigned kClock1Pins[] = {5, 21, 42, 44};
}  // namespace

// Ends what the line's old software function was doing, before a new one takes over. The caller
// holds the mutex, sets the new function itself and sees to the level update: state.function and
// the shown level are not changed here.
void BoardImpl::switch_off(unsigned gpio) {
  LineBank::Line& line = lines[gpio];
  PwmFront::LineFunction& state = functions[gpio];
  switch (state.function) {
    case PwmFront::Function::kPwm:
      // Software trains exist only for lines below kSoftLines, so the index is tested before
      // outputs.soft is asked for one.
      if (gpio < TimedOutputs::kSoftLines) outputs.soft(gpio).stop();
      line.latch = 0;
      break;
    case PwmFront::Function::kServo:
      if (gpio < TimedOutputs::kSoftLines) outputs.soft(gpio).stop();
      // A servo pulse cut off while high is only flagged here, since the mutex is held.
      // hardware_pwm and on_user_line read the flag under the lock and sleep after releasing it.
      // The latch is left as it was, where a PWM's is cleared.
      if (line.level) servo_settle = true;
      break;
    case PwmFront::Function::kHardwareClock:  // the hardware keeps running
    case PwmFront::Function::kHardwarePwm:
    case PwmFront::Function::kUndefined:
    case PwmFront::Function::kWrite:
      break;
  }
  state.width = 0;
  // A stopped train may have owned the earliest edge, so the alarm is set again from the trains
  // that remain.
  arm_outputs();
}

PwmFront::LineFunction PwmFront::line_function(unsigned gpio) const {
  if (gpio >= kLineCount) return {};
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->functions[gpio];
}

void WavesFront::wave_transmit_starts() {
  BoardClock::OutsideCall call(impl_->clock);
  // The ticket is filled under the mutex and delivered after it is released. It stays 0 when the
  // clock was already set up.
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->set_up_wave_clock(ticket);
  }
  impl_->hub.deliver(ticket);
}

// Takes the PWM peripheral for waves: each line on hardware PWM loses its output and becomes
// undefined. The flag lets later transmits return at once, until hardware_pwm starts a PWM again
// and clears it. The caller holds the mutex and delivers the ticket.
void BoardImpl::set_up_wave_clock(uint64_t& ticket) {
  if (wave_clock_set_up) return;
  wave_clock_set_up = true;
  for (unsigned gpio = 0; gpio < kLineCount; ++gpio) {
    PwmFront::LineFunction& state = functions[gpio];
    if (state.function != PwmFront::Function::kHardwarePwm) continue;
    const int source = TimedOutputs::pwm_source(gpio);
    // The setting is emptied first because update_hardware_output reads it to decide what the
    // source's pins show.
    outputs.setting(unsigned(source)) = {};
    update_hardware_output(unsigned(source), ticket);
    state.function = PwmFront::Function::kUndefined;
  }
}

int PwmFront::hardware_clock(unsigned gpio, unsigned frequency) {
  if ((gpio >> 24) == kClockPassword) {
    // With the password the number is cut to its low 24 bits: 0x5A000005 becomes gpio 5, while a
    // plain 5 is refused below.
    gpio &= 0xFFFFFF;
  } else {
    for (unsigned pin : kClock1Pins)
      if (gpio == pin) return wire::kBadHclkPass;
  }
  uint64_t ticket = 0;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const pwm_tables::Processor cpu = pwm_tables::processor_of(impl_->revision);
    const int checked = LineBank::check_clock(gpio, frequency, cpu.min_clock_hz, cpu.max_clock_hz);
    if (checked < 0) return checked;
    const unsigned source = unsigned(TimedOutputs::clock_source(gpio));
    PwmFront::LineFunction& state = impl_->functions[gpio];
    TimedOutputs::Setting& setting = impl_->outputs.setting(source);
    if (frequency == 0) {
      // The source is stopped whatever function this line has, but the line becomes undefined only
      // if it was a hardware clock.
      setting = {};
      if (state.function == PwmFront::Function::kHardwareClock) state.function = PwmFront::Function::kUndefined;
    } else {
      const pwm_tables::HardwareClock made = pwm_tables::hardware_clock(cpu, frequency);
      if (!made.usable) return wire::kBadHclkFreq;
      // An unchanged real rate keeps the clock's phase; a new rate drops the origin, so
      // update_hardware_output starts again with a rise now. The request is kept in hz, and the
      // waveform is built from achieved_hz.
      if (setting.achieved_hz != made.achieved_hz) setting.origin_us = TimedOutputs::kNoOrigin;
      setting.hz = frequency;
      setting.achieved_hz = made.achieved_hz;
      // The daemon does no switch-off before a clock takes the line.
      impl_->lines[gpio].mode = unsigned(LineBank::clock_mode(gpio));
      state.function = PwmFront::Function::kHardwareClock;
    }
    impl_->update_hardware_output(source, ticket);
  }
  impl_->hub.deliver(ticket);
  return 0;
}

int PwmFront::hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) {
  uint64_t ticket = 0;
  bool settle = false;
  BoardClock::OutsideCall call(impl_->clock);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const pwm_tables::Processor cpu = pwm_tables::processor_of(impl_->revision);
    const int checked = LineBank::check_pwm(gpio, frequency, duty, cpu.max_pwm_hz);
    if (checked < 0) return checked;
    const unsigned source = unsigned(TimedOutputs::pwm_source(gpio));
    PwmFront::LineFunction& state = impl_->functions[gpio];
    TimedOutputs::Setting& setting = impl_->outputs.setting(source);
    if (frequency == 0) {
      // Stopping a line that is not on hardware PWM succeeds without touching the source, which
      // another line may be using.
      if (state.function != PwmFront::Function::kHardwarePwm) return 0;
      setting = {};
      state.function = PwmFront::Function::kUndefined;
    } else {
      const pwm_tables::HardwarePwm made = pwm_tables::hardware_pwm(cpu, frequency, duty);
      // A change of duty alone keeps the phase, as the period in counts stays the same. A new real
      // range restarts it.
      if (setting.real_range != made.real_range) setting.origin_us = TimedOutputs::kNoOrigin;
      setting.hz = frequency;
      setting.duty = duty;
      setting.real_range = made.real_range;
      setting.achieved_hz = made.achieved_hz;
      impl_->wave_clock_set_up = false;
      // Starting hardware PWM aborts any wave being sent, as WVHLT does.
      impl_->waves.halt();
      // A repeated call on a running line changes only the source's setting. The switch-off is for
      // a line that comes from another function.
      if (state.function != PwmFront::Function::kHardwarePwm) {
        impl_->switch_off(gpio);
        impl_->lines[gpio].mode = unsigned(LineBank::pwm_mode(gpio));
        state.function = PwmFront::Function::kHardwarePwm;
      }
    }
    impl_->update_hardware_output(source, ticket);
    settle = impl_->take_servo_settle();
  }
  impl_->hub.deliver(ticket);
  if (settle) BoardImpl::settle_servo_pulse();
  return 0;
}

// Answers for the sources the line can be wired to, not for the line's own function, so a line may
// show a frequency that was set through another pin of the same source. The frequencies are the
// requested ones; pwm_frequency gives the achieved ones.
PwmFront::HardwareOutput PwmFront::hardware_output(unsigned gpio) const {
  if (gpio >= kLineCount) return {};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  HardwareOutput out;
  if (const int clock = TimedOutputs::clock_source(gpio); clock >= 0)
    out.clock_hz = impl_->outputs.setting(unsigned(clock)).hz;
  if (const int pwm = TimedOutputs::pwm_source(gpio); pwm >= 0) {
    out.pwm_hz = impl_->outputs.setting(unsigned(pwm)).hz;
    out.pwm_duty = impl_->outputs.setting(unsigned(pwm)).duty;
  }
  return out;
}

}  // namespace pigd::sim
