// The board's front for waves: the daemon's checks in its order, then the
// board's wave unit under the board's lock.
#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {
constexpr unsigned kMinTxBaud = 50;
constexpr unsigned kMaxTxBaud = 1000000;
}  // namespace

int WavesFront::wave_clear() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->waves.clear();
  return 0;
}

int WavesFront::wave_new() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->waves.start_new();
  return 0;
}

// Gives back whatever the wave unit's add returns, as wave_add_serial does for the pulses it
// builds.
int WavesFront::wave_add_generic(const std::vector<WavePulse>& pulses) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.add(pulses);
}

int WavesFront::wave_add_serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits,
                           uint32_t offset_us, const uint8_t* data, size_t count) {
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  if (baud < kMinTxBaud || baud > kMaxTxBaud) return wire::kBadWaveBaud;
  if (data_bits < 1 || data_bits > 32) return wire::kBadDatabits;
  if (stop_half_bits < 2 || stop_half_bits > 8) return wire::kBadStopbits;
  if (count > PendingWave::kMaxSerialBytes) return wire::kTooManyChars;
  if (offset_us > PendingWave::kMaxSerialOffset) return wire::kBadSerOffset;
  // Each character takes 1, 2 or 4 bytes depending on its data bits. With 9 data bits the width is
  // 2, so 5 bytes hold two whole characters.
  const size_t width = data_bits <= 8 ? 1 : data_bits <= 16 ? 2 : 4;
  // Less than one whole character adds nothing and is not an error; the pending wave stays
  // untouched.
  if (count / width == 0) return 0;
  // The pulses are built before the lock is taken, so a long text does not hold up the board.
  const std::vector<WavePulse> pulses =
      PendingWave::serial(gpio, baud, data_bits, stop_half_bits, offset_us, data, count);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.add(pulses);
}

int WavesFront::wave_create() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.create();
}

int WavesFront::wave_create_padded(int32_t cb_percent, int32_t low_percent, int32_t top_percent) {
  // Negative values must be turned away here, since the casts below would make them huge.
  for (int32_t percent : {cb_percent, low_percent, top_percent})
    if (percent < 0 || percent > 100) return wire::kBadParam;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.create_padded(uint32_t(cb_percent), uint32_t(low_percent), uint32_t(top_percent));
}

int WavesFront::wave_delete(unsigned id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.remove(id);
}

// Starts a wave in two steps: the change is made under the lock, and what it caused is delivered
// after the inner block has released it. The ticket carries the connection between the two.
int WavesFront::wave_send(unsigned id, unsigned mode) {
  BoardClock::OutsideCall call(impl_->clock);
  uint64_t ticket = 0;
  int cbs = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Passed as a callback, so the wave unit decides if and when the clock is set up; if it does
    // not call it, ticket stays 0.
    cbs = impl_->waves.send(id, mode, [&] { impl_->set_up_wave_clock(ticket); });
  }
  impl_->hub.deliver(ticket);
  return cbs;
}

int WavesFront::wave_chain(const uint8_t* bytes, size_t count) {
  BoardClock::OutsideCall call(impl_->clock);
  uint64_t ticket = 0;
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Unlike in wave_send, the clock is set up first, whatever chain then makes of the bytes.
    impl_->set_up_wave_clock(ticket);
    result = impl_->waves.chain(bytes, count);
  }
  impl_->hub.deliver(ticket);
  return result;
}

int WavesFront::wave_tx_at() {
  // The queries and wave_halt also announce themselves to the clock before locking, in the same
  // order as wave_send.
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.at();
}

int WavesFront::wave_busy() {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.busy() ? 1 : 0;
}

int WavesFront::wave_halt() {
  BoardClock::OutsideCall call(impl_->clock);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->waves.halt();
  return 0;
}

int WavesFront::wave_stat(WaveStat what, unsigned sub) const {
  // Indexed by the WaveStat value, so the entries must stay in that enum's order.
  static const PendingWave::Stat stats[] = {PendingWave::kMicros, PendingWave::kPulses, PendingWave::kCbs};
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->waves.stat(stats[what], sub);
}

}  // namespace pigd::sim
