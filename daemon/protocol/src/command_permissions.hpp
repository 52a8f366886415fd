// The daemon's permission test, made by the dispatcher before a command's own
// checks: a command that changes a line answers "not permitted" when the line
// is not one a client may change (SystemApi::user_mask). Which commands test
// which lines is a property of the command number, listed here, so a family
// gets the test by registering its commands.
#pragma once

#include <cstdint>

#include "command_table.hpp"

namespace pigd {

// 0 when the command may go ahead, else the daemon's -41.
int32_t permission_refusal(const CommandCall& call);

}  // namespace pigd
