// The simulated board as the daemon itself: time, identity, pads, the
// internals word, permissions, delays, the record of commands, attachments
// and reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pigsim/board_front.hpp"
#include "pigd/system_api.hpp"

namespace pigd::sim {

class SystemFront : public SystemApi, private BoardFront {
 public:
  SystemFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  // Monotonic microseconds since the board was made (never wraps).
  uint64_t now_us() const override;
  // The daemon's tick: (start + microseconds since set) mod 2^32 (see
  // TimerFront::set_tick).
  uint32_t tick() const override;

  uint32_t hardware_revision() const override;  // 0xA02082 unless set
  void set_hardware_revision(uint32_t rev);

  // PADS/PADG: 1-16 mA, read back as the even value the hardware field
  // holds. Power-on: 8 mA each.
  int set_pad_strength(unsigned pad, unsigned milliamps) override;
  int pad_strength(unsigned pad) const override;
  // CGI/CSI: stored, not acted on.
  uint32_t internals() const override;
  void set_internals(uint32_t word) override;

  // The daemon's default for the board's revision, unless set_user_mask
  // replaced it (as the daemon's -x option does). Kept by reset().
  uint64_t user_mask() const override;
  void set_user_mask(uint64_t mask);
  void use_default_user_mask();
  bool permitted(unsigned gpio) const override;
  static uint64_t default_user_mask(uint32_t revision);

  // Waits on this thread until the board's time is `delay_us` past the event
  // time (MICS, MILS): other clients and the board go on meanwhile.
  bool sleep_for(uint64_t delay_us) override;
  void wake_sleepers() override;
  // Calls waiting for a transfer to end (SPI, bit-bang SPI, and SERW for room
  // in the output buffer) give up now with their error code. A stopping
  // server uses it: a bit-banged transfer at 50 baud may take hours.
  void interrupt_waits() override;

  // Runs the actions already due on this thread (see TimerFront).
  void catch_up() override;
  void record_command(const CommandRecord& record) override;  // the server calls this

  // reset() first calls an attachment's backend_reset(); the board destroys
  // attachments first, newest first, while everything else still works.
  BackendAttachment& attachment(const void* key,
                                const std::function<std::unique_ptr<BackendAttachment>()>& make) override;

  // Back to the power-on state: attachments told first (stored scripts
  // halt), all lines input with their power-on pulls (up on 0-8, 34-36 and
  // 46-53, none on 28-29, down on the others), output latches low, no
  // drivers, no filters or watchdogs, no hardware clock or PWM, no I2C
  // handles or bit-banged buses, no SPI, bit-bang SPI or serial handles
  // (bytes under way dropped), no open files, the BSC slave off, pending
  // scheduled actions cancelled (so a MICS or MILS in progress ends) and
  // events not yet reported dropped, record cleared; then the reset
  // listeners run. The level changes this makes are reported and go to the
  // level listeners like any other, and every open notification handle then
  // gets one level report with the new levels (so a client's idea of lines
  // it does not watch is current too). Attached I2C, SPI and serial devices,
  // buses, bus and transfer timing, the hardware revision and the user mask,
  // listeners, notification handles (with their masks and events), the pipe
  // directory, the file sandbox, pads, the internals word and the tick stay.
  // Waves stop and are forgotten, their statistics go to 0, and serial
  // readers close.
  void reset() override;
};

}  // namespace pigd::sim
