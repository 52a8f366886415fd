// The daemon's own settings that a client or the command line changes: the
// internals word (CGI, CSI) and the lines a client may change (the user
// mask). Has its own lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace pigd {

class DaemonSettings {
 public:
  uint32_t internals() const;
  void set_internals(uint32_t word);
  // The mask set, or else the default of the board's `revision`.
  uint64_t user_mask(uint32_t revision) const;
  void set_user_mask(uint64_t mask);
  void use_default_user_mask();

 private:
  mutable std::mutex mutex_;
  uint32_t internals_ = 0;
  uint64_t user_mask_ = 0;
  bool user_mask_set_ = false;
};

}  // namespace pigd
