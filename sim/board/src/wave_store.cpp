/*
 * Keeps waves in a list where the position is the id, with running totals of the control blocks
 * and mask words they take. Removal only marks a wave, and its space is given back once no live
 * wave lies above it. Adding first looks for a marked slot of exactly the same sizes, then appends
 * within the limits.
 */
#include "wave_store.hpp"

#include <utility>

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int WaveStore::add(std::vector<WavePulse> pulses, uint32_t cbs, uint32_t low_words, uint32_t top_words) {
  auto wave = std::make_shared<StoredWave>();
  wave->pulses = std::move(pulses);
  wave->cbs = cbs;
  wave->low_words = low_words;
  wave->top_words = top_words;
  for (unsigned id = 0; id < ids_.size(); ++id) {
    const StoredWave& old = *ids_[id];
    // The totals stay as they are, since a marked slot is still counted and the sizes match.
    if (old.deleted && old.cbs == cbs && old.low_words == low_words && old.top_words == top_words) {
      wave->id = id;
      ids_[id] = std::move(wave);
      return int(id);
    }
  }
  if (uint64_t(used_cbs_) + cbs > kCbs) return wire::kTooManyCbs;
  if (uint64_t(used_words_) + low_words + top_words > kMaskWords) return wire::kTooManyOol;
  // The daemon's table has no room past this either; it would write beyond it.
  if (ids_.size() >= kMaxIds) return wire::kNoWaveformId;
  wave->id = unsigned(ids_.size());
  used_cbs_ += cbs;
  used_words_ += low_words + top_words;
  ids_.push_back(std::move(wave));
  return int(ids_.back()->id);
}

int WaveStore::remove(unsigned id) {
  if (id >= ids_.size() || ids_[id]->deleted) return wire::kBadWaveId;
  ids_[id]->deleted = true;
  // Of ids 0 to 2, removing 1 frees nothing; removing 2 then drops both, and the next new id is 1.
  while (!ids_.empty() && ids_.back()->deleted) {
    used_cbs_ -= ids_.back()->cbs;
    used_words_ -= ids_.back()->low_words + ids_.back()->top_words;
    ids_.pop_back();
  }
  return 0;
}

std::shared_ptr<StoredWave> WaveStore::find(unsigned id) const {
  if (id >= ids_.size() || ids_[id]->deleted) return nullptr;
  return ids_[id];
}

void WaveStore::clear() {
  ids_.clear();
  used_cbs_ = 0;
  used_words_ = 0;
}

}  // namespace pigd::sim
