// Waves: building (WVCLR, WVNEW, WVAG, WVAS), creating (WVCRE, WVCAP),
// deleting, sending (WVTX, WVTXR, WVTXM, WVCHA), state (WVTAT, WVBSY,
// WVHLT) and statistics (WVSM, WVSP, WVSC). Results are daemon codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/backend_types.hpp"

namespace pigd {

class WavesApi {
 public:
  // WVTAT's answer while no wave is being sent.
  static constexpr int kNoTxWave = 9999;

  virtual ~WavesApi() = default;
  virtual int wave_clear() = 0;
  virtual int wave_new() = 0;
  // Overlays the pulses on the pending wave: its pulse count.
  virtual int wave_add_generic(const std::vector<WavePulse>& pulses) = 0;
  // A serial wave of `count` data bytes on gpio, idling high.
  virtual int wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits,
                              uint32_t offset_us, const uint8_t* data, size_t count) = 0;
  virtual int wave_create() = 0;  // the id
  // Percentages of the wave memory the new wave takes (-81 outside 0-100).
  virtual int wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent) = 0;
  virtual int wave_delete(unsigned id) = 0;
  // Mode 0 once, 1 repeat, 2 once and 3 repeat after the current wave: the
  // wave's control-block count.
  virtual int wave_send(unsigned id, unsigned mode) = 0;
  virtual int wave_chain(const uint8_t* bytes, size_t count) = 0;
  virtual int wave_tx_at() = 0;  // id, 9998 (not a wave) or 9999 (idle)
  virtual int wave_busy() = 0;   // 1 or 0
  virtual int wave_halt() = 0;
  virtual int wave_stat(WaveStat what, unsigned sub) const = 0;
};

}  // namespace pigd
