// Waves: none on this backend (see kernel_waves.hpp).
#include "kernel_waves.hpp"
#include "pigsim/wire_errors.hpp"

namespace pigsim {

// Refuses each wave command with the same wire code, without looking at the arguments or keeping
// any state, so the order of calls does not matter.
int KernelWaves::wave_clear() { return wire::kUnknownCommand; }
int KernelWaves::wave_new() { return wire::kUnknownCommand; }
int KernelWaves::wave_add_generic(const std::vector<WavePulse>&) { return wire::kUnknownCommand; }
int KernelWaves::wave_add_serial(unsigned, unsigned, unsigned, unsigned, uint32_t, const uint8_t*, size_t) {
  return wire::kUnknownCommand;
}
int KernelWaves::wave_create() { return wire::kUnknownCommand; }
int KernelWaves::wave_create_padded(int32_t, int32_t, int32_t) { return wire::kUnknownCommand; }
// No id can be valid here, since neither create call hands one out.
int KernelWaves::wave_delete(unsigned) { return wire::kUnknownCommand; }
int KernelWaves::wave_send(unsigned, unsigned) { return wire::kUnknownCommand; }
int KernelWaves::wave_chain(const uint8_t*, size_t) { return wire::kUnknownCommand; }
int KernelWaves::wave_tx_at() { return wire::kUnknownCommand; }
// Answers the error code, not 0 for idle, so a caller must check for an error first.
int KernelWaves::wave_busy() { return wire::kUnknownCommand; }
int KernelWaves::wave_halt() { return wire::kUnknownCommand; }
// Likewise an error code, not a count of zero.
int KernelWaves::wave_stat(WaveStat, unsigned) const { return wire::kUnknownCommand; }

}  // namespace pigsim
