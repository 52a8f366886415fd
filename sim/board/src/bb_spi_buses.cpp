// The bit-banged SPI buses' bookings, under their lock.
#include "bb_spi_buses.hpp"

namespace pigd::sim {

// Chip selects on one bus share the free time kept on its SCLK line, so each booking starts where
// the last one ends.
int BbSpiBuses::book_transfer(unsigned cs, size_t count, Select& select, uint64_t& start_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!selects_[cs].open) return wire::kNotSpiGpio;
  if (count == 0) return wire::kBadPointer;
  select = selects_[cs];
  uint64_t& free_at = bus_lines_[select.sclk].free_at_us;
  start_us = std::max(clock_.now_us(), free_at);
  // Four half-periods frame the transfer and each byte takes sixteen, two a bit: at 100000 baud
  // half is 4, so 2 bytes book 4 * 36 = 144 µs.
  const uint64_t half = 500000 / select.baud - 1;
  free_at = start_us + half * (4 + 16 * uint64_t(count));
  return 0;
}

void BbSpiBuses::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  selects_ = {};
  bus_lines_ = {};
}

bool BbSpiBuses::is_bus(const Select& select) const {
  return std::any_of(selects_.begin(), selects_.end(), [&](const Select& s) {
    return s.open && s.miso == select.miso && s.mosi == select.mosi && s.sclk == select.sclk;
  });
}

}  // namespace pigd::sim
