// The created waves: ids handed out upwards from 0, each holding its share of
// the DMA memory (control blocks and mask words) as the daemon lays it out. A
// deleted id is reused only by a wave of exactly its sizes; deleting the
// highest ids gives their space back. Needs the board's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

struct StoredWave {
  unsigned id = 0;
  std::vector<WavePulse> pulses;
  uint32_t cbs = 0;        // control blocks, the lead-in included (what a send returns)
  uint32_t low_words = 0;  // mask words at the bottom of the memory
  uint32_t top_words = 0;  // mask words at the top (only padded waves ask for them)
  bool deleted = false;    // a wave still being sent keeps its object after WVDEL or WVCLR
};

class WaveStore {
 public:
  // What the daemon leaves for waves once the chains' pages are kept back.
  static constexpr uint32_t kCbs = 23836;
  static constexpr uint32_t kMaskWords = 15958;
  static constexpr unsigned kMaxIds = 250;

  // The new wave's id, or -67 (control blocks), -68 (mask words), -70 (ids).
  int add(std::vector<WavePulse> pulses, uint32_t cbs, uint32_t low_words, uint32_t top_words);
  int remove(unsigned id);  // 0 or -66
  // The wave of a live id, else null.
  std::shared_ptr<StoredWave> find(unsigned id) const;
  // Every id forgotten, all memory free (waves being sent play on).
  void clear();

 private:
  std::vector<std::shared_ptr<StoredWave>> ids_;
  uint32_t used_cbs_ = 0;
  uint32_t used_words_ = 0;
};

}  // namespace pigd::sim
