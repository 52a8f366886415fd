// The kernel backend as the daemon itself: tick, revision, permissions,
// delays, the layers' attachments; and the backend's own members.
#include <chrono>

#include "kernel_core.hpp"
#include "pigd/user_mask.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

uint64_t SystemFront::now_us() const { return k_.ticks.now_us(); }
uint32_t SystemFront::tick() const { return k_.ticks.tick(); }
uint32_t SystemFront::hardware_revision() const { return k_.devices.revision; }

// Pad strengths are the processor's registers, which the kernel does not offer.
int SystemFront::set_pad_strength(unsigned, unsigned) { return wire::kNotPermitted; }
int SystemFront::pad_strength(unsigned) const { return wire::kNotPermitted; }

uint32_t SystemFront::internals() const {
  std::lock_guard<std::mutex> lock(k_.mutex);
  return k_.internals;
}

void SystemFront::set_internals(uint32_t word) {
  std::lock_guard<std::mutex> lock(k_.mutex);
  k_.internals = word;
}

uint64_t SystemFront::user_mask() const {
  std::lock_guard<std::mutex> lock(k_.mutex);
  return k_.user_mask_set ? k_.user_mask : default_user_mask_of(k_.devices.revision);
}

bool SystemFront::permitted(unsigned gpio) const { return gpio >= kLineCount || (user_mask() >> gpio & 1); }

bool SystemFront::sleep_for(uint64_t delay_us) {
  std::unique_lock<std::mutex> lock(k_.sleep_mutex);
  const uint64_t generation = k_.sleep_generation;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us);
  return !k_.sleep_wake.wait_until(lock, until, [&] { return k_.sleep_generation != generation; });
}

void SystemFront::wake_sleepers() {
  {
    std::lock_guard<std::mutex> lock(k_.sleep_mutex);
    ++k_.sleep_generation;
  }
  k_.sleep_wake.notify_all();
}

BackendAttachment& SystemFront::attachment(const void* key,
                                            const std::function<std::unique_ptr<BackendAttachment>()>& make) {
  return k_.attachments.get(key, make);
}

// The daemon has no reset command; the layers above are told (stored
// scripts halt) and the timed outputs stop. The lines stay as they are.
void SystemFront::reset() {
  k_.attachments.reset_all();
  std::lock_guard<std::mutex> lock(k_.mutex);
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
FileSandbox& KernelBackend::files() { return impl_->files; }
SystemApi& KernelBackend::system() { return impl_->system_front; }

void KernelBackend::set_pipe_directory(std::string directory) { impl_->notify.set_pipe_directory(std::move(directory)); }

void KernelBackend::set_user_mask(uint64_t mask) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->user_mask = mask;
  impl_->user_mask_set = true;
}

}  // namespace pigd::cdev
