/// @file
/// The base of input devices.
#pragma once

#include "hibcall.h"
#include "hibnode.h"
#include "hibpin.h"
#include "hibstate.h"

/// The base of input devices: an input pin whose edges reach this node, and a
/// boolean state. A concrete device binds the pin, registers itself and
/// decides what an edge and a change of state do.
class hibNodeIn : public hibNode, public hibCall, public hibState {
 public:
  hibPinIn pin;  ///< the input line, unbound until the device's init

  /// An unbound pin and the state false.
  hibNodeIn();
  ~hibNodeIn() override = default;
};
