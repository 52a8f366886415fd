// Notification handles: opened on the command connection itself (NOIB) or
// as a FIFO (NO), started, paused and closed.
#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

int32_t no(CommandCall& c) { return c.backend.notify().notify_open_pipe(); }
int32_t noib(CommandCall& c) { return c.session.open_notification(); }
int32_t nb(CommandCall& c) { return c.backend.notify().notify_begin(c.p1, c.p2); }
int32_t np(CommandCall& c) { return c.backend.notify().notify_pause(c.p1); }
int32_t nc(CommandCall& c) { return c.backend.notify().notify_close_without_wait(c.p1); }

}  // namespace

void register_notify_commands(CommandTable& table) {
  table.add(wire::kNo, no);
  table.add(wire::kNoib, noib, /*answer_first=*/true);
  table.add(wire::kNb, nb);
  table.add(wire::kNp, np);
  table.add(wire::kNc, nc);
}

}  // namespace pigd
