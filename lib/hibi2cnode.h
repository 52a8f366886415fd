/// @file
/// The base of I2C devices.
#pragma once

#include "hibi2c.h"
#include "hibnode.h"

/// The base of devices on the I2C bus: a node that owns one I2C handle.
class hibI2CNode : public hibNode {
 public:
  hibI2C i2c;  ///< the device's handle, closed when the node is destroyed

  /// Opens nothing; a derived device opens through its own init.
  hibI2CNode() = default;
  /// Opens the device at @p address on @p bus: init() with them.
  hibI2CNode(unsigned int address, unsigned int bus);

  /// Opens the device at @p address on @p bus (see hibI2C::init()).
  void init(unsigned int address, unsigned int bus);
};
