// What a Board is made of: its units, the one lock over the line state, and
// the path every change of a line takes. Board's members (board*.cpp, one file
// a unit) check the daemon's arguments, open the call, take the lock and hand
// over to a unit. A new unit is a member here and a file of Board members.
#pragma once

#include <cstdint>
#include <mutex>

#include "board_clock.hpp"
#include "board_record.hpp"
#include "i2c_bus.hpp"
#include "line_bank.hpp"
#include "line_functions.hpp"
#include "line_watch.hpp"
#include "listener_hub.hpp"
#include "pigsim/board.hpp"
#include "report_handles.hpp"
#include "reset_listeners.hpp"

namespace pigsim {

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

  // Stops the output function the line has (software PWM, servo) before
  // another takes it over, and zeroes its width; the hardware clock and PWM
  // keep running. Needs `mutex`; the caller recomputes the level.
  void switch_off(unsigned gpio);

  BoardClock clock;
  mutable std::mutex mutex;  // guards the lines, the watch, the handles and the clock's stamp
  LineBank lines;
  LineFunctions functions;
  // The wave clock borrows the PWM peripheral: set up by the first wave
  // transmit, taken back by an HP with a frequency.
  bool wave_clock_set_up = false;
  ReportHandles handles;
  LineWatch watch;
  uint32_t revision = 0xA02082;
  I2cBus i2c;                // has its own lock
  ResetListeners reset_listeners;
  BoardRecord record;
  ListenerHub hub;
};

}  // namespace pigsim
