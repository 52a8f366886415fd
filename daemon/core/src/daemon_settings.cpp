/*
 * Holds the internals word and the user mask, each access under one lock. A mask once set replaces
 * the revision's default until use_default_user_mask.
 */
#include "pigd/daemon_settings.hpp"

#include "pigd/user_mask.hpp"

namespace pigd {

uint32_t DaemonSettings::internals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return internals_;
}

void DaemonSettings::set_internals(uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  internals_ = word;
}

uint64_t DaemonSettings::user_mask(uint32_t revision) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user_mask_set_ ? user_mask_ : default_user_mask_of(revision);
}

void DaemonSettings::set_user_mask(uint64_t mask) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_mask_ = mask;
  user_mask_set_ = true;
}

void DaemonSettings::use_default_user_mask() {
  std::lock_guard<std::mutex> lock(mutex_);
  // user_mask_ keeps its old value, which user_mask ignores while the flag is false.
  user_mask_set_ = false;
}

}  // namespace pigd
