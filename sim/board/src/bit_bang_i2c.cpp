/*
 * Books pairs of lines as buses in a table indexed by SDA. A claim stores the modes its caller
 * read from the lines, a lookup copies the entry out, and a release empties it and returns those
 * modes for the caller to restore. Line modes are not changed here.
 */
#include "bit_bang_i2c.hpp"

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

constexpr unsigned kMinBaud = 50;
constexpr unsigned kMaxBaud = 500000;

}  // namespace

// Needs the lock held. It scans the table because an SCL line is not an index into it.
bool BitBangI2c::in_use(unsigned line) const {
  for (unsigned sda = 0; sda < kLines; ++sda) {
    const Bus& bus = buses_[sda];
    if (bus.open && (sda == line || bus.scl == line)) return true;
  }
  return false;
}

int BitBangI2c::claim(unsigned sda, unsigned scl, unsigned baud, int sda_mode, int scl_mode) {
  if (sda >= kLines || scl >= kLines) return wire::kBadUserGpio;
  if (baud < kMinBaud || baud > kMaxBaud) return wire::kBadI2cBaud;
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_use(sda) || in_use(scl) || scl == sda) return wire::kGpioInUse;
  // The baud limits keep the half-period between 1 and 10000 µs; division rounds down, so 300000
  // baud gives 1.
  buses_[sda] = {true, scl, 500000 / baud, sda_mode, scl_mode};
  return 0;
}

BitBangI2c::Bus BitBangI2c::release(unsigned sda, int& result) {
  if (sda >= kLines) {
    result = wire::kBadUserGpio;
    return {};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Bus bus = buses_[sda];
  result = bus.open ? 0 : wire::kNotI2cGpio;
  buses_[sda] = {};
  return bus;
}

int BitBangI2c::find(unsigned sda, Bus& bus) const {
  if (sda >= kLines) return wire::kBadUserGpio;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buses_[sda].open) return wire::kNotI2cGpio;
  bus = buses_[sda];
  return 0;
}

void BitBangI2c::release_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  buses_.fill({});
}

}  // namespace pigd::sim
