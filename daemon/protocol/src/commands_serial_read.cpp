// Bit-bang serial read: SLRO, SLR, SLRI, SLRC.
#include <algorithm>
#include <vector>

#include "command_table.hpp"

namespace pigd {

namespace {

// The daemon's working buffer for one answer.
constexpr size_t kMaxAnswerBytes = 65535;

int32_t slro(CommandCall& c) { return c.backend.serial().bb_serial_read_open(c.p1, c.p2, c.ext_u32()); }

int32_t slr(CommandCall& c) {
  return c.backend.serial().bb_serial_read(c.p1, std::min<size_t>(c.p2, kMaxAnswerBytes), c.reply);
}

int32_t slri(CommandCall& c) { return c.backend.serial().bb_serial_read_invert(c.p1, c.p2); }
int32_t slrc(CommandCall& c) { return c.backend.serial().bb_serial_read_close(c.p1); }

}  // namespace

void register_serial_read_commands(CommandTable& table) {
  table.add(wire::kSlro, slro);
  table.add(wire::kSlr, slr);
  table.add(wire::kSlri, slri);
  table.add(wire::kSlrc, slrc);
}

}  // namespace pigd
