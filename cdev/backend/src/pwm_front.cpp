// The kernel backend's software PWM and servo pulses on gpio 0-31, on the
// daemon's 5 µs sample grid (the core's pulse trains and PWM tables), with
// the daemon's checks and answers, and the timing thread that makes their
// edges and the trigger pulses'. On a line that a channel of the kernel's PWM
// class drives (devices.pwm_lines), PWM and servo pulses run on that channel
// instead. HP goes to the kernel's PWM class; there is no hardware clock (HC).
#include <algorithm>
#include <cstring>
#include <string>

#include "kernel_core.hpp"
#include "pigcdev/pwm_line_routes.hpp"
#include "pigd/pwm_tables.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

namespace {

constexpr unsigned kUserLines = 32;

Waveform soft_waveform(uint64_t period_us, uint64_t high_us) {
  Waveform wave;
  wave.period = period_us;
  wave.high = high_us;
  return wave;
}

constexpr unsigned kHardwareDutyRange = 1000000;
constexpr unsigned kMaxHardwarePwmHz = 125000000;

bool on_channel(const KernelImpl& k, unsigned gpio) { return k.devices.pwm_lines && k.devices.pwm_lines->serves(gpio); }

// A line a channel drives is let go: claiming it would take the pin back
// from its PWM function.
void let_go(KernelImpl& k, unsigned gpio) {
  if (!k.lines[gpio].claimed) return;
  k.devices.chip->release(gpio);
  k.lines[gpio].claimed = false;
}

// A PWM or servo line's setting on its channel: the PWM table's frequency
// and the duty's share of the range, or the servo's 50 Hz frame and width.
int run_on_channel(KernelImpl& k, unsigned gpio) {
  using namespace pwm_tables;
  const SoftOutput& out = k.soft[gpio];
  uint64_t period_ns = 0, duty_ns = 0;
  if (out.function == SoftOutput::Function::kPwm) {
    period_ns = 1000000000ull / frequency(out.frequency_index);
    duty_ns = period_ns * out.width / out.range;
  } else {
    if (out.width == 0) {
      k.devices.pwm_lines->stop(gpio);
      return 0;
    }
    period_ns = uint64_t(kServoFrameUs) * 1000;
    duty_ns = uint64_t(out.width) * 1000;
  }
  const int rc = k.devices.pwm_lines->run(gpio, period_ns, duty_ns);
  if (rc < 0) {
    k.log("PWM on gpio " + std::to_string(gpio) + ": " + k.devices.pwm_lines->where(gpio) + " refused it (" +
          std::strerror(-rc) + ")");
    return wire::kNotPermitted;
  }
  return 0;
}

}  // namespace

// A line's output function stops before another takes it over.
void KernelImpl::stop_soft(unsigned gpio) {
  SoftOutput& out = soft[gpio];
  if ((out.function == SoftOutput::Function::kPwm || out.function == SoftOutput::Function::kServo ||
       out.function == SoftOutput::Function::kHardwarePwm) && on_channel(*this, gpio)) {
    devices.pwm_lines->stop(gpio);
    out.function = SoftOutput::Function::kNone;
    out.width = 0;
  } else if (out.function == SoftOutput::Function::kPwm || out.function == SoftOutput::Function::kServo) {
    out.train.stop();
    out.width = 0;
  } else if (out.function == SoftOutput::Function::kHardwarePwm && devices.pwm) {
    devices.pwm->stop(unsigned(pwm_channel_of(gpio, devices.chip->label() == "pinctrl-rp1")));
    out.function = SoftOutput::Function::kNone;
    out.width = 0;
  }
}

void KernelImpl::update_soft(unsigned gpio) {
  using namespace pwm_tables;
  SoftOutput& out = soft[gpio];
  if (on_channel(*this, gpio)) {
    run_on_channel(*this, gpio);
    return;
  }
  KernelLine& line = lines[gpio];
  const uint64_t now = clock.stamp();
  unsigned on_us = 0, period_us = 0;
  if (out.function == SoftOutput::Function::kPwm) {
    const unsigned real = real_range(out.frequency_index);
    on_us = unsigned(uint64_t(out.width) * real / out.range) * kSampleUs;
    period_us = real * kSampleUs;
  } else if (out.function == SoftOutput::Function::kServo) {
    on_us = out.width / kSampleUs * kSampleUs;
    period_us = kServoFrameUs;
  }
  if (on_us == 0) {
    out.train.stop();
    drive(gpio, 0);
  } else {
    out.train.set(soft_waveform(period_us, on_us), now, line.level);
  }
  arm_outputs();
}

void KernelImpl::run_outputs() {
  const std::string refused = output_waiter.prepare_thread(devices.timing.realtime);
  if (!refused.empty())
    log("the timing thread of software PWM, servo pulses and triggers runs without " + refused +
        " (its edges may come later on a busy machine)");
  std::unique_lock lock(mutex);
  while (!daemon.stopping()) {
    const uint64_t next = make_due_edges();
    // A trigger's pulse (100 µs at most) is spun through, as the daemon
    // busy-waits it: a wake-up from a sleep can come later than that.
    const bool trigger = trigger_falls_at(next);
    lock.unlock();
    if (trigger) output_waiter.spin_until(next);
    else output_waiter.wait_until(next);
    lock.lock();
  }
}

bool KernelImpl::trigger_falls_at(uint64_t us) const {
  return us != PulseTrain::kNever &&
         std::any_of(soft.begin(), soft.end(), [us](const SoftOutput& out) { return out.trigger.fall_us == us; });
}

uint64_t KernelImpl::due_of(unsigned gpio) const {
  const SoftOutput& out = soft[gpio];
  if (out.trigger.rise_pending) return 0;
  return std::min(out.trigger.fall_us, out.train.due_us());
}

// Edges of all lines are made in the order of their times, however late the
// thread is, each one whole (see PacedTrain).
uint64_t KernelImpl::make_due_edges() {
  for (;;) {
    const uint64_t now = ticks.now_us();
    unsigned first = 0;
    uint64_t first_due = PulseTrain::kNever;
    for (unsigned gpio = 0; gpio < kUserLines; ++gpio) {
      const uint64_t due = due_of(gpio);
      if (due < first_due) first = gpio, first_due = due;
    }
    if (first_due > now) return first_due;
    make_edge(first, now);
  }
}

void KernelImpl::make_edge(unsigned gpio, uint64_t now_us) {
  SoftOutput& out = soft[gpio];
  SoftOutput::Trigger& trigger = out.trigger;
  uint64_t made_us = 0;
  // A trigger's edge when due; else the train's, which is due then.
  if (trigger.busy() && lines[gpio].mode != kOutput) {  // made an input meanwhile
    trigger = SoftOutput::Trigger{};
    triggers_done.notify_all();
    return;
  }
  if (trigger.rise_pending) {
    trigger.rise_pending = false;
    drive(gpio, trigger.level, made_us);
    trigger.fall_us = made_us + trigger.width_us;
    return;
  }
  if (trigger.fall_us <= now_us) {
    drive(gpio, trigger.level ^ 1u);
    trigger.fall_us = PulseTrain::kNever;
    triggers_done.notify_all();
    return;
  }
  if (out.train.skip_if_behind(now_us, devices.timing.max_lag_us)) {
    if (!out.told_behind) {
      out.told_behind = true;
      log("gpio " + std::to_string(gpio) + ": the pulses fell more than " +
          std::to_string(devices.timing.max_lag_us / 1000) + " ms behind; whole periods were skipped to catch up");
    }
    return;
  }
  const unsigned level = out.train.next_level();
  if (level != lines[gpio].level) drive(gpio, level, made_us);
  else made_us = clock.stamp();
  out.train.made(made_us);
}

// Each command on a PWM line claims it and answers as the daemon does.
int PwmFront::set_pwm_dutycycle(unsigned gpio, unsigned dutycycle) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  SoftOutput& out = k_.soft[gpio];
  if (dutycycle > out.range) return wire::kBadDutycycle;
  if (on_channel(k_, gpio)) {
    if (out.function != SoftOutput::Function::kPwm) k_.stop_soft(gpio);
    out.function = SoftOutput::Function::kPwm;
    out.width = dutycycle;
    let_go(k_, gpio);
    return run_on_channel(k_, gpio);
  }
  if (const int rc = k_.claim(gpio)) return rc;
  if (k_.lines[gpio].mode != kOutput) {
    if (const int rc = k_.set_direction(gpio, kOutput)) return rc;
  }
  if (out.function != SoftOutput::Function::kPwm) {
    k_.stop_soft(gpio);
    out.function = SoftOutput::Function::kPwm;
  }
  out.width = dutycycle;
  k_.update_soft(gpio);
  return 0;
}

int PwmFront::set_pwm_range(unsigned gpio, unsigned range) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if (range < pwm_tables::kMinRange || range > pwm_tables::kMaxRange) return wire::kBadDutyrange;
  std::lock_guard lock(k_.mutex);
  SoftOutput& out = k_.soft[gpio];
  if (out.function == SoftOutput::Function::kPwm && out.width) {
    out.width = unsigned(uint64_t(range) * out.width / out.range);
    out.range = range;
    k_.update_soft(gpio);
  }
  out.range = range;
  return int(pwm_tables::real_range(out.frequency_index));
}

int PwmFront::set_pwm_frequency(unsigned gpio, unsigned frequency) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  SoftOutput& out = k_.soft[gpio];
  out.frequency_index = pwm_tables::index_for(frequency);
  if (out.function == SoftOutput::Function::kPwm && out.width) k_.update_soft(gpio);
  return int(pwm_tables::frequency(out.frequency_index));
}

int PwmFront::set_servo_pulsewidth(unsigned gpio, unsigned width) {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  if ((width != 0 && width < pwm_tables::kServoMinUs) || width > pwm_tables::kServoMaxUs)
    return wire::kBadPulsewidth;
  std::lock_guard lock(k_.mutex);
  SoftOutput& out = k_.soft[gpio];
  if (on_channel(k_, gpio)) {
    if (out.function != SoftOutput::Function::kServo) k_.stop_soft(gpio);
    out.function = SoftOutput::Function::kServo;
    out.width = width;
    let_go(k_, gpio);
    return run_on_channel(k_, gpio);
  }
  if (const int rc = k_.claim(gpio)) return rc;
  if (k_.lines[gpio].mode != kOutput) {
    if (const int rc = k_.set_direction(gpio, kOutput)) return rc;
  }
  if (out.function != SoftOutput::Function::kServo) {
    k_.stop_soft(gpio);
    out.function = SoftOutput::Function::kServo;
  }
  out.width = width;
  k_.update_soft(gpio);
  return 0;
}

// PRG, PFG, PRRG and GDC answer for a hardware PWM line as the daemon does:
// its range is the duty's million, its frequency the one set.
int PwmFront::pwm_range(unsigned gpio) const {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  const SoftOutput& out = k_.soft[gpio];
  return out.function == SoftOutput::Function::kHardwarePwm ? int(pwm_tables::kHardwareRange) : int(out.range);
}

int PwmFront::pwm_frequency(unsigned gpio) const {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  const SoftOutput& out = k_.soft[gpio];
  if (out.function == SoftOutput::Function::kHardwarePwm) return int(out.hardware_hz);
  return int(pwm_tables::frequency(out.frequency_index));
}

int PwmFront::pwm_real_range(unsigned gpio) const {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  const SoftOutput& out = k_.soft[gpio];
  if (out.function == SoftOutput::Function::kHardwarePwm) return int(pwm_tables::kHardwareRange);
  return int(pwm_tables::real_range(out.frequency_index));
}

int PwmFront::pwm_dutycycle(unsigned gpio) const {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  const SoftOutput& out = k_.soft[gpio];
  const bool pwm = out.function == SoftOutput::Function::kPwm || out.function == SoftOutput::Function::kHardwarePwm;
  return pwm ? int(out.width) : int(wire::kNotPwmGpio);
}

int PwmFront::servo_pulsewidth(unsigned gpio) const {
  if (gpio >= kUserLines) return wire::kBadUserGpio;
  std::lock_guard lock(k_.mutex);
  const SoftOutput& out = k_.soft[gpio];
  return out.function == SoftOutput::Function::kServo ? int(out.width) : int(wire::kNotServoGpio);
}

int PwmFront::hardware_clock(unsigned gpio, unsigned) {
  return (gpio & 0xFFFFFF) >= kLineCount ? int(wire::kBadGpio) : int(wire::kNotHclkGpio);
}


// Through the kernel's PWM class, where the board exposes the line's channel
// (on a Pi, the pwm or pwm-2chan overlay); the line is let go, since the
// channel drives it in its PWM function.
int PwmFront::hardware_pwm(unsigned gpio, unsigned frequency, unsigned duty) {
  if (gpio >= kLineCount) return wire::kBadGpio;
  std::lock_guard lock(k_.mutex);
  if (gpio < kUserLines && on_channel(k_, gpio)) {
    if (duty > kHardwareDutyRange) return wire::kBadHpwmDuty;
    if (frequency > kMaxHardwarePwmHz) return wire::kBadHpwmFreq;
    SoftOutput& out = k_.soft[gpio];
    if (frequency == 0) {
      if (out.function == SoftOutput::Function::kHardwarePwm) k_.stop_soft(gpio);
      return 0;
    }
    const uint64_t period_ns = 1000000000ull / frequency;
    const int rc = k_.devices.pwm_lines->run(gpio, period_ns, period_ns * duty / kHardwareDutyRange);
    if (rc < 0) {
      k_.log("HP on gpio " + std::to_string(gpio) + ": " + k_.devices.pwm_lines->where(gpio) + " refused it (" +
             std::strerror(-rc) + ")");
      return wire::kNotHpwmGpio;
    }
    out.function = SoftOutput::Function::kHardwarePwm;
    out.width = duty;
    out.hardware_hz = frequency;
    let_go(k_, gpio);
    return 0;
  }
  const int channel = pwm_channel_of(gpio, k_.devices.chip->label() == "pinctrl-rp1");
  if (channel < 0 || !k_.devices.pwm) return wire::kNotHpwmGpio;
  if (duty > kHardwareDutyRange) return wire::kBadHpwmDuty;
  if (frequency > kMaxHardwarePwmHz) return wire::kBadHpwmFreq;
  if (frequency == 0) {
    k_.devices.pwm->stop(unsigned(channel));
    if (gpio < kUserLines && k_.soft[gpio].function == SoftOutput::Function::kHardwarePwm)
      k_.soft[gpio].function = SoftOutput::Function::kNone;
    return 0;
  }
  const uint64_t period_ns = 1000000000ull / frequency;
  const int rc = k_.devices.pwm->run(unsigned(channel), period_ns, period_ns * duty / kHardwareDutyRange);
  if (rc < 0) {
    if (!k_.told_no_pwm.exchange(true))
      k_.log("HP on gpio " + std::to_string(gpio) + ": no PWM channel " + std::to_string(channel) +
             " in " + k_.devices.pwm->where() + " (" + std::strerror(-rc) +
             "; on a Pi, dtoverlay=pwm-2chan, and --pwmchip for another chip)");
    return wire::kNotHpwmGpio;
  }
  if (gpio < kUserLines) {
    if (k_.soft[gpio].function != SoftOutput::Function::kHardwarePwm) k_.stop_soft(gpio);
    k_.soft[gpio].function = SoftOutput::Function::kHardwarePwm;
    k_.soft[gpio].width = duty;
    k_.soft[gpio].hardware_hz = frequency;
  }
  if (k_.lines[gpio].claimed) {
    k_.devices.chip->release(gpio);
    k_.lines[gpio].claimed = false;
  }
  return 0;
}

}  // namespace pigd::cdev
