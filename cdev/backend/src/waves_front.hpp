#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/waves_api.hpp"

namespace pigd::cdev {

// No wave can be sent from a timing thread with the daemon's exactness, so
// the commands that build, create or send waves answer "unknown command", as
// a daemon without them. What asks about waves answers as the daemon does
// with none made and none running: not busy, no wave being sent, nothing to
// halt, an empty pending wave; so a client waiting for a wave to end, or
// stopping one to tidy up, goes on.
class WavesFront : public WavesApi {
 public:
  int wave_clear() override;
  int wave_new() override;
  int wave_add_generic(const std::vector<WavePulse>& pulses) override;
  int wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits, uint32_t offset_us,
                      const uint8_t* data, size_t count) override;
  int wave_create() override;
  int wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent) override;
  int wave_delete(unsigned id) override;
  int wave_send(unsigned id, unsigned mode) override;
  int wave_chain(const uint8_t* bytes, size_t count) override;
  int wave_tx_at() override;
  int wave_busy() override;
  int wave_halt() override;
  int wave_stat(WaveStat what, unsigned sub) const override;
};

}  // namespace pigd::cdev
