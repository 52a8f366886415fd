// The board's front for the buses bit-banged on pairs of lines.
#include "board_core.hpp"

namespace pigd::sim {

int I2cFront::bb_i2c_open(unsigned sda, unsigned scl, unsigned baud) {
  // The modes are read before the claim, which stores them. A line out of range gets 0 here, and
  // claim refuses it before storing anything.
  const int sda_mode = sda < BitBangI2c::kLines ? board_.lines().get_mode(sda) : 0;
  const int scl_mode = scl < BitBangI2c::kLines ? board_.lines().get_mode(scl) : 0;
  const int result = impl_->bit_bang_i2c.claim(sda, scl, baud, sda_mode, scl_mode);
  if (result != 0) return result;
  // Only a successful claim reaches this point, so a refused open leaves both lines' modes as they
  // were.
  board_.lines().set_mode(sda, kInput);
  board_.lines().set_mode(scl, kInput);
  return 0;
}

int I2cFront::bb_i2c_close(unsigned sda) {
  int result = 0;
  // The entry is gone after this call; the returned copy holds the SCL line and both modes to
  // restore.
  const BitBangI2c::Bus bus = impl_->bit_bang_i2c.release(sda, result);
  if (result != 0) return result;
  board_.lines().set_mode(sda, unsigned(bus.sda_mode));
  board_.lines().set_mode(bus.scl, unsigned(bus.scl_mode));
  return 0;
}

int I2cFront::bb_i2c_bus(unsigned sda, BitBangI2cBus& bus) const {
  BitBangI2c::Bus found;
  const int result = impl_->bit_bang_i2c.find(sda, found);
  if (result == 0) bus = {found.scl, found.half_period_us};
  return result;
}

}  // namespace pigd::sim
