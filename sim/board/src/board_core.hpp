// What a Board is made of: its units, the one lock over the line state, and
// the path every change of a line takes. The fronts' members (board*.cpp, one
// file a unit) check the daemon's arguments, open the call, take the lock and
// hand over to a unit. A new unit is a member here and a file of front members.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "bit_bang_i2c.hpp"
#include "board_clock.hpp"
#include "board_record.hpp"
#include "bb_spi_buses.hpp"
#include "bsc_slave.hpp"
#include "i2c_bus.hpp"
#include "line_program.hpp"
#include "line_bank.hpp"
#include "line_functions.hpp"
#include "pigd/daemon_state.hpp"
#include "listener_hub.hpp"
#include "outputs_alarm.hpp"
#include "pad_strengths.hpp"
#include "pigsim/board.hpp"
#include "reset_listeners.hpp"
#include "serial_ports.hpp"
#include "spi_blocks.hpp"
#include "serial_reader.hpp"
#include "waves.hpp"
#include "timed_outputs.hpp"

namespace pigd::sim {

struct BoardImpl {
  BoardImpl();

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
    bool settle = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      change(lines[gpio]);
      update_level(gpio, ticket);
      settle = take_servo_settle();
    }
    hub.deliver(ticket);
    if (settle) settle_servo_pulse();
  }

  // Plays `program`'s steps at their times on the timer thread and returns
  // when it is over (false if a reset or the board's end cut it short, or a
  // reset came after `reset_count` was read: the program was made for lines
  // that are no more).
  // Without transfer timing, or on the timer thread itself, the steps are
  // made at once.
  bool play(LineProgram& program, uint64_t reset_count);
  // Stops the output function the line has (software PWM, servo) before
  // another takes it over, and zeroes its width; the hardware clock and PWM
  // keep running. Needs `mutex`; the caller recomputes the level.
  void switch_off(unsigned gpio);
  // A wave is about to be sent: the first send after power-on or after an
  // HP sets up the wave clock, which stops every hardware PWM line's channel
  // and leaves its function undefined (pin modes stay). Needs `mutex`.
  void set_up_wave_clock(uint64_t& ticket);

  // ---- timed outputs (board_outputs.cpp); all need `mutex` ----
  // Makes gpio 0-31's software PWM or servo follow its function state.
  void update_soft_output(unsigned gpio);
  // Makes a hardware source follow its setting and shows it on its pins.
  void update_hardware_output(unsigned source, uint64_t& ticket);
  // Keeps one action armed at the outputs' next edge.
  void arm_outputs();
  void run_output_edges(uint64_t arming);
  // A servo stopped while its pulse was high: the daemon's answer waits for
  // the pulse to end (2500 µs) without the lock held.
  bool take_servo_settle() { return std::exchange(servo_settle, false); }
  static void settle_servo_pulse();
  void clock_catch_up() { BoardClock::OutsideCall call(clock); }
  // One command on gpio 0-31 (board_pwm.cpp): `body(state, line)` under the
  // lock gives the answer; then the level is recomputed, the listeners told
  // and a servo's pulse let end. `answer(state)` only reads.
  template <class Body>
  int32_t on_user_line(unsigned gpio, Body body);
  template <class Answer>
  int32_t about_user_line(unsigned gpio, Answer answer);

  BoardClock clock;
  // Guards the lines, the watch, the handles, the clock's stamp and every
  // unit up to `revision`: those are read by several fronts and the timer
  // thread together. A unit below it has its own lock.
  mutable std::mutex mutex;
  // What the kernel backend keeps too: reports, watch, events, settings,
  // sleepers, files, attachments.
  DaemonState daemon{mutex, clock, NotifyChannel::Pace::kEveryPass};
  LineBank lines;
  LineFunctions functions;
  // The wave clock borrows the PWM peripheral: set up by the first wave
  // transmit, taken back by an HP with a frequency.
  bool wave_clock_set_up = false;
  TimedOutputs outputs;
  OutputsAlarm outputs_alarm{clock, [this](uint64_t arming) { run_output_edges(arming); }};
  bool servo_settle = false;
  SerialReaders serial_readers{daemon.watch()};
  Waves waves;
  uint32_t revision = 0xA02082;
  PadStrengths pads;         // has its own lock
  I2cBus i2c;                // has its own lock
  BitBangI2c bit_bang_i2c;   // has its own lock
  ResetListeners reset_listeners;
  BoardRecord record;
  ListenerHub hub;
  SpiBlocks spi{clock};      // has its own lock, taken before `mutex`
  BbSpiBuses bb_spi{clock};  // has its own lock, taken before `mutex`
  SerialPorts serial{clock}; // has its own lock
  BscSlave bsc;              // has its own lock, taken after `mutex`
  std::atomic<uint64_t> resets{0};
  std::atomic<uint64_t> interrupts{0};  // SystemFront::interrupt_waits
  std::atomic<bool> transfer_timing{true};
};

}  // namespace pigd::sim
