/// @file
/// The base of output devices.
#pragma once

#include "hibnode.h"
#include "hibpin.h"
#include "hibstate.h"

/// The base of output devices: an output pin driven from a boolean state.
class hibNodeOut : public hibNode, public hibState {
 public:
  hibPinOut pin;  ///< the output line

  /// Makes the line an output and sets the pull; writes no level.
  /// @param bcm the Broadcom line
  /// @param pud its pull
  hibNodeOut(hibrix::bcm_t bcm, hibrix::pud_t pud);
  ~hibNodeOut() override = default;

  /// Writes the line once per change of state; never emits.
  void change_state(bool new_state) override;
};
