// The drive strengths of the three pad groups (gpio 0-27, 28-45, 46-53) as
// their registers hold them: a field of 0-7 for 2-16 mA in steps of 2. Power
// on gives 8 mA; a reset leaves them. It has its own lock.
#pragma once

#include <array>
#include <mutex>

namespace pigd::sim {

class PadStrengths {
 public:
  static constexpr unsigned kPads = 3;

  // `pad` below kPads, `milliamps` 1-16: an odd figure rounds up.
  void set(unsigned pad, unsigned milliamps) {
    std::lock_guard<std::mutex> lock(mutex_);
    fields_[pad] = (milliamps + 1) / 2 - 1;
  }
  unsigned milliamps(unsigned pad) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_[pad] * 2 + 2;
  }

 private:
  mutable std::mutex mutex_;
  std::array<unsigned, kPads> fields_{3, 3, 3};
};

}  // namespace pigd::sim
