// The lines front's picture of the lines in one call, for live views.
#include "board_core.hpp"

namespace pigd::sim {

// The mutex is held through the whole loop, so all lines and the wave flag belong to one moment. A
// count above kLineCount is cut down, and the vector is sized before the lock is taken.
LinesFront::Picture LinesFront::picture(unsigned count) const {
  if (count > kLineCount) count = kLineCount;
  Picture picture;
  picture.lines.resize(count);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const uint32_t bank1 = impl_->lines.levels_from(0);
  const uint32_t bank2 = impl_->lines.levels_from(32);
  for (unsigned gpio = 0; gpio < count; ++gpio) {
    LineState& state = picture.lines[gpio];
    state.mode = impl_->lines[gpio].mode;
    state.pull = impl_->lines[gpio].pull;
    // Each bank word holds 32 lines: gpio 40 is bit 8 of bank2.
    state.level = gpio < 32 ? (bank1 >> gpio) & 1u : (bank2 >> (gpio - 32)) & 1u;
    // The driver is -1 when released, so one that pulls the line to 0 still counts as driven.
    state.driven = impl_->lines[gpio].driver >= 0;
    state.function = impl_->functions[gpio];
    if (const int clock = TimedOutputs::clock_source(gpio); clock >= 0)
      state.hardware.clock_hz = impl_->outputs.setting(unsigned(clock)).hz;
    if (const int pwm = TimedOutputs::pwm_source(gpio); pwm >= 0) {
      state.hardware.pwm_hz = impl_->outputs.setting(unsigned(pwm)).hz;
      state.hardware.pwm_duty = impl_->outputs.setting(unsigned(pwm)).duty;
    }
  }
  picture.wave_running = impl_->waves.busy();
  return picture;
}

}  // namespace pigd::sim
