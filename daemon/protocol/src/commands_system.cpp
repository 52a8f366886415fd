// The daemon itself: its tick, the board's revision and the daemon's version.
#include "command_table.hpp"

namespace pigd {

namespace {

int32_t tick(CommandCall& c) { return int32_t(c.backend.system().tick()); }
int32_t hwver(CommandCall& c) { return int32_t(c.backend.system().hardware_revision()); }
int32_t pigpv(CommandCall&) { return int32_t(kDaemonVersion); }

}  // namespace

void register_system_commands(CommandTable& table) {
  table.add(wire::kTick, tick);
  table.add(wire::kHwver, hwver);
  table.add(wire::kPigpv, pigpv);
}

}  // namespace pigd
