// The simulated board's waves (daemon semantics; results are daemon codes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigsim/board_front.hpp"
#include "pigd/waves_api.hpp"

namespace pigd::sim {

class WavesFront : public WavesApi, private BoardFront {
 public:
  WavesFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  int wave_clear() override;  // WVCLR
  int wave_new() override;    // WVNEW
  int wave_add_generic(const std::vector<WavePulse>& pulses) override;  // WVAG
  int wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits,
                      uint32_t offset_us, const uint8_t* data, size_t count) override;  // WVAS
  int wave_create() override;  // WVCRE
  int wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent) override;  // WVCAP
  int wave_delete(unsigned id) override;
  int wave_send(unsigned id, unsigned mode) override;  // WVTX, WVTXR, WVTXM
  int wave_chain(const uint8_t* bytes, size_t count) override;  // WVCHA
  int wave_tx_at() override;  // WVTAT
  int wave_busy() override;   // WVBSY
  int wave_halt() override;   // WVHLT
  int wave_stat(WaveStat what, unsigned sub) const override;

  // A wave transmit starts: the first after power-on or after an HP with a
  // frequency needs the PWM peripheral for its clock, so every hardware PWM
  // line's channel is disabled and its function becomes undefined (modes are
  // kept). Later transmits change nothing.
  void wave_transmit_starts();
};

}  // namespace pigd::sim
