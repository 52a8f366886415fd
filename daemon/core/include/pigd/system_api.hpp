// The daemon itself: its clock and tick, the board's identity, pads and the
// internals word, the permission mask, the delays MICS and MILS, the command
// record, the state the layers above keep with the backend, and reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pigd/backend_types.hpp"

namespace pigd {

class SystemApi {
 public:
  virtual ~SystemApi() = default;
  // Monotonic microseconds since the backend started (never wraps).
  virtual uint64_t now_us() const = 0;
  // The daemon's 32-bit microsecond tick.
  virtual uint32_t tick() const = 0;
  virtual uint32_t hardware_revision() const = 0;

  // PADS/PADG: pad 0 (gpio 0-27), 1 (28-45), 2 (46-53).
  virtual int set_pad_strength(unsigned pad, unsigned milliamps) = 0;
  virtual int pad_strength(unsigned pad) const = 0;
  // CGI/CSI: the daemon's internals word.
  virtual uint32_t internals() const = 0;
  virtual void set_internals(uint32_t word) = 0;

  // The lines a client may change (bit n = gpio n).
  virtual uint64_t user_mask() const = 0;
  // Lines above 53 pass: the command's own range check answers for them.
  virtual bool permitted(unsigned gpio) const = 0;

  // Waits on this thread for `delay_us` (MICS, MILS); false when
  // wake_sleepers() cut it short.
  virtual bool sleep_for(uint64_t delay_us) = 0;
  // Ends every sleep_for now in progress (a server that stops).
  virtual void wake_sleepers() = 0;
  // Calls waiting for a transfer to end give up now with their error code.
  virtual void interrupt_waits() = 0;

  // Before each command: whatever the command, it sees the lines as they are
  // by now.
  virtual void catch_up() = 0;
  // After each command, for the record (a backend may keep none).
  virtual void record_command(const CommandRecord& record) = 0;

  // One object of a layer above for the backend's life (see
  // BackendAttachment): made by `make` on the first call with `key`, then
  // returned.
  virtual BackendAttachment& attachment(const void* key,
                                        const std::function<std::unique_ptr<BackendAttachment>()>& make) = 0;

  // Back to the power-on state; attachments are told first.
  virtual void reset() = 0;
};

}  // namespace pigd
