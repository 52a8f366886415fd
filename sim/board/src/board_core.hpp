// What a Board is made of: its units, the one lock over the line state, and
// the path every change of a line takes. Board's members (board*.cpp, one file
// a unit) check the daemon's arguments, open the call, take the lock and hand
// over to a unit. A new unit is a member here and a file of Board members.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "board_clock.hpp"
#include "board_record.hpp"
#include "i2c_bus.hpp"
#include "line_bank.hpp"
#include "line_watch.hpp"
#include "listener_hub.hpp"
#include "pigsim/board.hpp"
#include "report_handles.hpp"
#include "reset_listeners.hpp"

namespace pigsim {

// Threads waiting in Board::sleep_for; a new generation ends their waits.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable wake;
  uint64_t generation = 0;
};

// Events fired since the last alert pass (under the board's lock).
struct FiredEvents {
  uint32_t fired = 0;
  bool pass_pending = false;
};

struct Board::Impl {
  Impl();

  // Recomputes a line's level after its mode, pull, latch or driver changed:
  // records it, queues it for the level listeners and feeds the line's
  // filters. Needs `mutex`; returns the listener ticket to deliver after
  // unlocking.
  void update_level(unsigned gpio, uint64_t& ticket);

  // One change of a line from a board call: caught up with the actions
  // already due, made under the lock, its level recomputed, and the level
  // listeners told after unlocking.
  template <class Change>
  void change_line(unsigned gpio, Change change) {
    BoardClock::OutsideCall call(clock);
    uint64_t ticket = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      change(lines[gpio]);
      update_level(gpio, ticket);
    }
    hub.deliver(ticket);
  }

  BoardClock clock;
  mutable std::mutex mutex;  // guards the lines, the watch, the handles and the clock's stamp
  LineBank lines;
  ReportHandles handles;
  LineWatch watch;
  uint32_t revision = 0xA02082;
  uint64_t user_mask = 0;
  bool user_mask_set = false;  // else the revision's default
  unsigned pad_field[3] = {3, 3, 3};  // 8 mA
  uint32_t internals = 0;
  std::string pipe_directory;
  FiredEvents events;
  Sleepers sleepers;
  FileSandbox files;         // has its own lock
  I2cBus i2c;                // has its own lock
  ResetListeners reset_listeners;
  BoardRecord record;
  ListenerHub hub;
};

}  // namespace pigsim
