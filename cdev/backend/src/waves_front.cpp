// Waves: none made on this backend (see waves_front.hpp).
#include "waves_front.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

int WavesFront::wave_clear() { return wire::kUnknownCommand; }
int WavesFront::wave_new() { return wire::kUnknownCommand; }
int WavesFront::wave_add_generic(const std::vector<WavePulse>&) { return wire::kUnknownCommand; }
int WavesFront::wave_add_serial(unsigned, unsigned, unsigned, unsigned, uint32_t, const uint8_t*, size_t) {
  return wire::kUnknownCommand;
}
int WavesFront::wave_create() { return wire::kUnknownCommand; }
int WavesFront::wave_create_padded(int32_t, int32_t, int32_t) { return wire::kUnknownCommand; }
int WavesFront::wave_delete(unsigned) { return wire::kUnknownCommand; }
int WavesFront::wave_send(unsigned, unsigned) { return wire::kUnknownCommand; }
int WavesFront::wave_chain(const uint8_t*, size_t) { return wire::kUnknownCommand; }
int WavesFront::wave_tx_at() { return kNoTxWave; }
int WavesFront::wave_busy() { return 0; }
int WavesFront::wave_halt() { return 0; }

// The pending wave's figures, the highest ever and the most there can be:
// all 0 here, where no wave is ever made.
int WavesFront::wave_stat(WaveStat what, unsigned sub) const {
  static const int bad[] = {wire::kBadWvsmCommnd, wire::kBadWvspCommnd, wire::kBadWvscCommnd};
  return sub > 2 ? bad[what] : 0;
}

}  // namespace pigd::cdev
