// The board's waves: taking the pending wave into the store, and what the
// store and the player do together.
#include "waves.hpp"

namespace pigd::sim {

// Stored waves are shared pointers, so emptying the store doesn't destroy one the player still
// holds.
void Waves::clear() {
  pending_.take(true);
  store_.clear();
  player_.forget_current();
}

// The pending pulses are taken only once the store has given an id, so a create that fails leaves
// them for another try.
int Waves::create() {
  const std::vector<WavePulse>& pulses = pending_.pulses();
  if (pulses.empty()) return wire::kEmptyWaveform;
  const int id = store_.add(pulses, PendingWave::control_blocks(pulses), PendingWave::mask_words(pulses), 0);
  if (id >= 0) pending_.take(false);
  return id;
}

// Shares round down: 25 percent of 15958 mask words is 3989. The store is given the padded sizes,
// not the pulses' own needs, so equal percentages make waves that can reuse each other's deleted
// ids.
int Waves::create_padded(uint32_t cb_percent, uint32_t low_percent, uint32_t top_percent) {
  const std::vector<WavePulse>& pulses = pending_.pulses();
  if (pulses.empty()) return wire::kEmptyWaveform;
  const uint32_t cb_pad = WaveStore::kCbs * cb_percent / 100;
  const uint32_t low_pad = WaveStore::kMaskWords * low_percent / 100;
  const uint32_t top_pad = WaveStore::kMaskWords * top_percent / 100;
  if (PendingWave::control_blocks(pulses) > cb_pad) return wire::kTooManyCbs;
  if (PendingWave::mask_words(pulses) > low_pad) return wire::kTooManyOol;
  const int id = store_.add(pulses, cb_pad, low_pad, top_pad);
  if (id >= 0) pending_.take(false);
  return id;
}

// A chain that fails to parse has still been through begin_chain(), and its items are dropped
// unplayed.
int Waves::chain(const uint8_t* bytes, size_t count) {
  player_.begin_chain();
  std::vector<ChainItem> items;
  const int result = WaveChain::parse(bytes, count, store_, items);
  if (result == 0) player_.chain(std::move(items));
  return result;
}

void Waves::reset() {
  player_.reset();
  store_.clear();
  pending_.reset();
}

}  // namespace pigd::sim
