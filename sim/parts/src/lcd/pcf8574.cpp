/*
 * Spreads a write's bytes back from end_us, kByteUs apart, with the last landing on it; without
 * bus timing all share that time.
 */
#include "pigsim/pcf8574.hpp"

namespace pigd::sim {

void Pcf8574::write(const uint8_t* data, size_t count, uint64_t end_us, bool bus_timing, const Output& output) {
  for (size_t i = 0; i < count; ++i) {
    const uint64_t before_end = bus_timing ? uint64_t(count - 1 - i) * kByteUs : 0;
    const uint64_t time = end_us >= before_end ? end_us - before_end : 0;
    lines_ = data[i];
    if (output) output(time, lines_);
  }
}

}  // namespace pigd::sim
