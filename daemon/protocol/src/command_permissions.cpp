#include "command_permissions.hpp"

#include "pigd/wire_errors.hpp"

namespace pigd {

int32_t permission_refusal(const CommandCall& call) {
  const SystemApi& system = call.backend.system();
  bool permitted = true;
  switch (call.cmd) {
    case wire::kModes: case wire::kPud: case wire::kWrite: case wire::kTrig:
    case wire::kPwm: case wire::kPrs: case wire::kPfs: case wire::kServo:
    case wire::kWvas: case wire::kHp:
      permitted = system.permitted(call.p1);
      break;
    case wire::kHc:
      // HC's line shares its word with the clock's password.
      permitted = system.permitted(call.p1 & 0xFFFFFF);
      break;
    case wire::kBspio:
      // CS, then MISO, MOSI and SCLK from the extension: all four must be permitted.
      permitted = system.permitted(call.p1) && system.permitted(call.ext_u32(0)) &&
                  system.permitted(call.ext_u32(1)) && system.permitted(call.ext_u32(2));
      break;
    default:
      break;
  }
  return permitted ? 0 : wire::kNotPermitted;
}

}  // namespace pigd
