// The kernel backend as the daemon itself: tick, revision, permissions,
// delays, the layers' attachments; and the backend's own members.
#include <chrono>

#include "kernel_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

uint64_t SystemFront::now_us() const { return k_.ticks.now_us(); }
uint32_t SystemFront::tick() const { return k_.ticks.tick(); }
uint32_t SystemFront::hardware_revision() const { return k_.devices.revision; }

// Pad strengths are the processor's registers, which the kernel does not offer.
int SystemFront::set_pad_strength(unsigned, unsigned) { return wire::kNotPermitted; }
int SystemFront::pad_strength(unsigned) const { return wire::kNotPermitted; }

uint32_t SystemFront::internals() const { return k_.daemon.settings().internals(); }

void SystemFront::set_internals(uint32_t word) { k_.daemon.settings().set_internals(word); }

uint64_t SystemFront::user_mask() const { return k_.daemon.settings().user_mask(k_.devices.revision); }

bool SystemFront::permitted(unsigned gpio) const { return gpio >= kLineCount || (user_mask() >> gpio & 1); }

bool SystemFront::sleep_for(uint64_t delay_us) {
  return k_.daemon.sleepers().wait_until(std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us));
}

void SystemFront::wake_sleepers() { k_.daemon.sleepers().wake_all(); }

BackendAttachment& SystemFront::attachment(const void* key,
                                            const std::function<std::unique_ptr<BackendAttachment>()>& make) {
  return k_.daemon.attachments().get(key, make);
}

// The daemon has no reset command; the layers above are told (stored
// scripts halt) and the timed outputs stop. The lines stay as they are.
void SystemFront::reset() {
  k_.daemon.attachments().reset_all();
  std::lock_guard lock(k_.mutex);
  for (unsigned gpio = 0; gpio < 32; ++gpio) k_.stop_soft(gpio);
}

KernelBackend::KernelBackend(KernelDevices devices) : impl_(std::make_unique<KernelImpl>(std::move(devices))) {}
KernelBackend::~KernelBackend() = default;

LinesApi& KernelBackend::lines() { return impl_->lines_front; }
NotifyApi& KernelBackend::notify() { return impl_->notify_front; }
PwmApi& KernelBackend::pwm() { return impl_->pwm_front; }
I2cApi& KernelBackend::i2c() { return impl_->i2c_front; }
SpiApi& KernelBackend::spi() { return impl_->spi_front; }
SerialApi& KernelBackend::serial() { return impl_->serial_front; }
WavesApi& KernelBackend::waves() { return impl_->waves_front; }
FileSandbox& KernelBackend::files() { return impl_->daemon.files(); }
SystemApi& KernelBackend::system() { return impl_->system_front; }

void KernelBackend::set_pipe_directory(std::string directory) { impl_->daemon.notify().set_pipe_directory(std::move(directory)); }

void KernelBackend::set_user_mask(uint64_t mask) { impl_->daemon.settings().set_user_mask(mask); }

}  // namespace pigd::cdev
