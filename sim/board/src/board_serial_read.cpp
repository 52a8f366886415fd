// The board's front for bit-bang serial read.
#include "board_core.hpp"

namespace pigd::sim {

int SerialFront::bb_serial_read_open(unsigned gpio, unsigned baud, unsigned data_bits) {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The reader is told the line's level at the start. A number outside the bank must not index
  // lines, so it goes on with level 0 and is left for open to judge.
  const unsigned raw = gpio < kLineCount ? impl_->lines[gpio].level : 0;
  return impl_->serial_readers.open(gpio, baud, data_bits, raw);
}

int SerialFront::bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) {
  // The clock guard comes before the lock here and in open and close, so it is also let go of
  // after it.
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->serial_readers.read(gpio, max_bytes, out);
}

int SerialFront::bb_serial_read_invert(unsigned gpio, unsigned invert) {
  // Inverting takes the lock alone, with no outside call on the clock.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->serial_readers.invert(gpio, invert);
}

int SerialFront::bb_serial_read_close(unsigned gpio) {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->serial_readers.close(gpio);
}

}  // namespace pigd::sim
