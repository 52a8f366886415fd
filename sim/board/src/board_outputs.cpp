// The board's timed outputs: each software PWM, servo or hardware source is a
// PulseTrain; one action stays armed at the earliest next edge of them all,
// and makes every edge due then through the one change-a-line path, so reads,
// the record, filters, watchdogs, reports, the VCD and the parts see them.
// Lines that change in the same microsecond go out in one report, as the
// daemon's sampler sees them.
#include <chrono>
#include <thread>

#include "board_core.hpp"
#include "pigd/pwm_tables.hpp"

namespace pigd::sim {

namespace {

constexpr unsigned kServoSettleUs = 2500;

Waveform soft_waveform(unsigned period_us, unsigned high_us) { return Waveform{0, period_us, high_us, 1}; }

}  // namespace

void BoardImpl::settle_servo_pulse() { std::this_thread::sleep_for(std::chrono::microseconds(kServoSettleUs)); }

void BoardImpl::update_soft_output(unsigned gpio) {
  if (gpio >= TimedOutputs::kSoftLines) return;
  const PwmFront::LineFunction& state = functions[gpio];
  PulseTrain& train = outputs.soft(gpio);
  LineBank::Line& line = lines[gpio];
  const uint64_t now = clock.stamp();
  using namespace pwm_tables;
  if (state.function == PwmFront::Function::kPwm) {
    const unsigned real = real_range(state.frequency_index);
    const unsigned on_slots = unsigned(uint64_t(state.width) * real / state.range);
    if (on_slots == 0) {
      train.stop();
      line.latch = 0;
    } else {
      train.set(soft_waveform(real * kSampleUs, on_slots * kSampleUs), now, line.latch);
    }
  } else if (state.function == PwmFront::Function::kServo) {
    const unsigned slots_per_frame = kServoFrameUs / kSampleUs;
    const unsigned on_slots = state.width * slots_per_frame / kServoFrameUs;
    if (on_slots > 0) {
      train.set(soft_waveform(kServoFrameUs, on_slots * kSampleUs), now, line.latch);
    } else if (train.running() && line.latch) {
      // No more rises; the pulse under way ends at its time.
      train.set(soft_waveform(kServoFrameUs, 0), now, line.latch);
      servo_settle = true;
    } else {
      train.stop();
      line.latch = 0;
    }
  } else {
    train.stop();
  }
  arm_outputs();
}

void BoardImpl::update_hardware_output(unsigned source, uint64_t& ticket) {
  TimedOutputs::Setting& setting = outputs.setting(source);
  PulseTrain& train = outputs.hardware(source);
  const TimedOutputs::Pins pins = TimedOutputs::pins_of(source);
  const bool is_clock = source >= TimedOutputs::kClock0;
  const int was = lines[pins.front()].peripheral;
  int level = was < 0 ? 0 : was;
  if (setting.hz == 0) {
    train.stop();
    level = -1;
  } else if (setting.achieved_hz > TimedOutputs::kMaxEdgeHz) {
    train.stop();
    level = is_clock || setting.duty > 0 ? 1 : 0;
  } else {
    const uint64_t now = clock.stamp();
    // A source keeps its phase while only its high time changes; a new one
    // starts with a rise now.
    const bool fresh = !train.running() || setting.origin_us == TimedOutputs::kNoOrigin;
    if (fresh) setting.origin_us = now;
    const pwm_tables::Processor cpu = pwm_tables::processor_of(revision);
    Waveform wave;
    if (is_clock) {
      wave = {setting.origin_us, 2000000, 1000000, 2 * uint64_t(setting.achieved_hz)};
    } else {
      const uint64_t counts_per_us = cpu.plld_hz / 2 / 1000000;
      const uint64_t data = uint64_t(setting.duty) * setting.real_range / pwm_tables::kHardwareRange;
      wave = {setting.origin_us, setting.real_range, data, counts_per_us};
    }
    if (fresh && !train.running()) level = wave.high > 0 ? 1 : 0;
    train.set(wave, now, unsigned(level));
  }
  for (unsigned pin : pins) {
    LineBank::Line& line = lines[pin];
    line.peripheral = level;
    line.peripheral_mode = unsigned(is_clock ? LineBank::clock_mode(pin) : LineBank::pwm_mode(pin));
    update_level(pin, ticket);
  }
  arm_outputs();
}

void BoardImpl::arm_outputs() { outputs_alarm.arm(outputs.next_edge_us()); }

void BoardImpl::run_output_edges(uint64_t arming) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!outputs_alarm.take(arming)) return;
    const uint64_t now = clock.event_time();
    daemon.handles().hold();
    for (unsigned gpio = 0; gpio < TimedOutputs::kSoftLines; ++gpio) {
      PulseTrain& train = outputs.soft(gpio);
      if (train.next_edge_us() > now) continue;
      lines[gpio].latch = train.next_level();
      train.take_edge();
      update_level(gpio, ticket);
    }
    for (unsigned source = 0; source < TimedOutputs::kSources; ++source) {
      PulseTrain& train = outputs.hardware(source);
      if (train.next_edge_us() > now) continue;
      const int level = int(train.next_level());
      train.take_edge();
      for (unsigned pin : TimedOutputs::pins_of(source)) {
        if (lines[pin].peripheral < 0) continue;
        lines[pin].peripheral = level;
        update_level(pin, ticket);
      }
    }
    daemon.handles().release();
    arm_outputs();
  }
  hub.deliver(ticket);
}

}  // namespace pigd::sim
