// The kernel backend's front for the daemon itself (its members are in
// system_front.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pigd/system_api.hpp"

namespace pigd::cdev {

struct KernelImpl;

class SystemFront : public SystemApi {
 public:
  // Keeps a reference, so `k` must outlive this object.
  explicit SystemFront(KernelImpl& k) : k_(k) {}
  uint64_t now_us() const override;
  uint32_t tick() const override;
  uint32_t hardware_revision() const override;
  int set_pad_strength(unsigned pad, unsigned milliamps) override;
  int pad_strength(unsigned pad) const override;
  uint32_t internals() const override;
  void set_internals(uint32_t word) override;
  uint64_t user_mask() const override;
  // True for a line at or past kLineCount; below that, the line's bit in user_mask() decides.
  bool permitted(unsigned gpio) const override;
  // Waits on the steady clock, so setting the system time doesn't stretch or cut the delay.
  bool sleep_for(uint64_t delay_us) override;
  void wake_sleepers() override;
  // This and the next two do nothing on this backend.
  void interrupt_waits() override {}
  void catch_up() override {}
  void record_command(const CommandRecord&) override {}
  BackendAttachment& attachment(const void* key,
                                const std::function<std::unique_ptr<BackendAttachment>()>& make) override;
  void reset() override;

 private:
  KernelImpl& k_;
};

}  // namespace pigd::cdev
