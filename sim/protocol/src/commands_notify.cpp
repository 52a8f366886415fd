// Notification handles: opened on the command connection itself (NOIB) or
// as a FIFO (NO), started, paused and closed.
#include <atomic>
#include <iostream>

#include "command_table.hpp"
#include "pigsim/wire_errors.hpp"

namespace pigsim {

namespace {

// The simulator makes no FIFOs unless asked to (the daemon's are in /dev), so
// NO has no handle to give; the first client to ask learns why from -24
// only, so whoever started the simulator is told, once, what would help.
int32_t no(CommandCall& c) {
  const int32_t result = c.board.notify_open_pipe();
  static std::atomic<bool> told{false};
  if (result == wire::kNoHandle && c.board.pipe_directory().empty() && !told.exchange(true))
    std::cerr << "pigpiod-sim: NO answered -24 (no handle): notification pipes are off; start pigpiod-sim with "
                 "--pipes DIR (--pipes /dev as root) to have NO make DIR/pigpioN"
              << std::endl;
  return result;
}
int32_t noib(CommandCall& c) { return c.session.open_notification(); }
int32_t nb(CommandCall& c) { return c.board.notify_begin(c.p1, c.p2); }
int32_t np(CommandCall& c) { return c.board.notify_pause(c.p1); }
int32_t nc(CommandCall& c) { return c.board.notify_close_without_wait(c.p1); }

}  // namespace

void register_notify_commands(CommandTable& table) {
  table.add(wire::kNo, no);
  table.add(wire::kNoib, noib, /*answer_first=*/true);
  table.add(wire::kNb, nb);
  table.add(wire::kNp, np);
  table.add(wire::kNc, nc);
}

}  // namespace pigsim
