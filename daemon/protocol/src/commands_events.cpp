// Events: which a notification handle receives (EVM), and firing one (EVT).
#include "command_table.hpp"

namespace pigd {

namespace {

int32_t evm(CommandCall& c) { return c.backend.notify().event_monitor(c.p1, c.p2); }
int32_t evt(CommandCall& c) { return c.backend.notify().event_trigger(c.p1); }

}  // namespace

void register_event_commands(CommandTable& table) {
  table.add(wire::kEvm, evm);
  table.add(wire::kEvt, evt);
}

}  // namespace pigd
