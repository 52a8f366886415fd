// The base of devices on the I2C bus: a node that owns one I2C handle.
#pragma once

#include "hibi2c.h"
#include "hibnode.h"

class hibI2CNode : public hibNode {
 public:
  hibI2C i2c;

  // Opens nothing; a derived device opens through its own init.
  hibI2CNode() = default;
  hibI2CNode(unsigned int address, unsigned int bus);

  void init(unsigned int address, unsigned int bus);
};
