// The lines the daemon lets a client change by default (bit n = gpio n), by
// the board's revision code.
#pragma once

#include <cstdint>

namespace pigd {

uint64_t default_user_mask_of(uint32_t revision);

}  // namespace pigd
