// WVCHA's byte string as a tree the wave player walks: wave entries, delays,
// and loops (counted or for ever) with their blocks, checked in the order the
// daemon meets things while it walks the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wave_store.hpp"

namespace pigd::sim {

struct ChainItem {
  enum Kind { kWave, kDelay, kLoop } kind = kWave;
  std::shared_ptr<StoredWave> wave;  // kWave
  uint32_t delay_us = 0;             // kDelay
  uint32_t count = 1;                // kLoop: 0 skips the block, else plays it that many times
  bool forever = false;              // kLoop: until a later synchronised send takes over
  std::vector<ChainItem> block;      // kLoop
};

class WaveChain {
 public:
  static constexpr unsigned kControlBlocks = 600;
  static constexpr unsigned kMaxOpenLoops = 10;
  static constexpr unsigned kMaxCounters = 20;

  // 0 and the chain's items, or the daemon's code for the first fault.
  static int parse(const uint8_t* bytes, size_t count, const WaveStore& store, std::vector<ChainItem>& items);
};

}  // namespace pigd::sim
