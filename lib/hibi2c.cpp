/*
 * Keeps one daemon handle per object and replaces it on each new open.
 */
#include "hibi2c.h"

#include "libhibrix.h"

hibI2C::hibI2C(unsigned int address, unsigned int bus) { init(address, bus); }

hibI2C::~hibI2C() {
  if (opened_) hibrix::i2c_close(*this);
}

void hibI2C::init(unsigned int new_address, unsigned int new_bus) {
  // Close first, while the handle still names the old device; the open below overwrites it.
  if (opened_ && handle >= 0) hibrix::i2c_close(*this);
  address = new_address;
  bus = new_bus;
  handle = hibrix::i2c_open(*this);
  opened_ = true;
}

int hibI2C::i2c_write_device(char* data, unsigned int count) {
  return hibrix::i2c_write_device(*this, data, count);
}
