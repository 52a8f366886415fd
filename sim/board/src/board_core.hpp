// What a Board is made of: its units, the one lock over the line state, and
// the path every change of a line takes. Board's members (board*.cpp, one file
// a unit) check the daemon's arguments, open the call, take the lock and hand
// over to a unit. A new unit is a member here and a file of Board members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "board_attachments.hpp"
#include "bit_bang_i2c.hpp"
#include "board_clock.hpp"
#include "board_record.hpp"
#include "bb_spi_buses.hpp"
#include "bsc_slave.hpp"
#include "i2c_bus.hpp"
#include "line_program.hpp"
#include "line_bank.hpp"
#include "line_watch.hpp"
#include "listener_hub.hpp"
#include "pigsim/board.hpp"
#include "report_handles.hpp"
#include "reset_listeners.hpp"
#include "wake_listeners.hpp"
#include "serial_ports.hpp"
#include "spi_blocks.hpp"
#include "serial_reader.hpp"
#include "waves.hpp"

namespace pigsim {

struct Board::Impl {
  Impl();

  // Recomputes a line's level after its mode, pull, latch or driver changed:
  // records it, queues it for the level listeners and feeds the line's
  // filters. Needs `mutex`; returns the listener ticket to deliver after
  // unlocking.
  void update_level(unsigned gpio, uint64_t& ticket);
  // A wave's pulse: sets the output latches of `on`, then clears those of
  // `off` (gpio 0-31), each line by update_level. Needs `mutex`.
  void write_wave_masks(uint32_t on, uint32_t off, uint64_t& ticket);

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

  // Plays `program`'s steps at their times on the timer thread and returns
  // when it is over (false if a reset or the board's end cut it short, or a
  // reset came after `reset_count` was read: the program was made for lines
  // that are no more).
  // Without transfer timing, or on the timer thread itself, the steps are
  // made at once.
  bool play(LineProgram& program, uint64_t reset_count);

  BoardClock clock;
  mutable std::mutex mutex;  // guards the lines, the watch, the handles and the clock's stamp
  LineBank lines;
  ReportHandles handles;
  WakeListeners wakers;  // WAIT and EVTWT
  LineWatch watch;
  SerialReaders serial_readers{watch};
  Waves waves;
  uint32_t revision = 0xA02082;
  I2cBus i2c;                // has its own lock
  BitBangI2c bit_bang_i2c;   // has its own lock
  ResetListeners reset_listeners;
  BoardRecord record;
  ListenerHub hub;
  BoardAttachments attachments;  // has its own lock
  SpiBlocks spi;             // has its own lock, taken before `mutex`
  BbSpiBuses bb_spi;         // guarded by `mutex`
  SerialPorts serial{clock}; // has its own lock
  BscSlave bsc;              // guarded by `mutex`
  std::atomic<uint64_t> resets{0};
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> interrupts{0};  // Board::interrupt_waits
  std::atomic<bool> transfer_timing{true};
};

}  // namespace pigsim
