/*
 * Reads the chain's bytes once, left to right, and builds a tree of items on a stack of open
 * blocks. A byte other than 255 names a stored wave, and 255 introduces a command that opens a
 * loop, closes one or adds a delay. Each closed block moves into a loop item in the block below
 * it. The first fault ends the parse with its code, and the caller's items are replaced only on
 * success.
 */
#include "wave_chain.hpp"

#include <utility>

#include "pigd/wire_bytes.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int WaveChain::parse(const uint8_t* bytes, size_t count, const WaveStore& store, std::vector<ChainItem>& items) {
  // open[0] is the chain itself; each loop start opens a block above it.
  std::vector<std::vector<ChainItem>> open(1);
  // With this one and the closing block counted, 598 of the 600 are left for waves, delays and
  // loop ends.
  unsigned cbs = 1;  // the lead-in
  unsigned counters = 0;
  auto take_cb = [&] { return cbs < kControlBlocks ? (++cbs, true) : false; };
  auto close_block = [&](std::vector<ChainItem>& block) {
    block = std::move(open.back());
    open.pop_back();
  };

  size_t i = 0;
  while (i < count) {
    if (bytes[i] != 255) {
      ChainItem item;
      // The item shares ownership, so the wave's pulses outlive its removal from the store.
      item.wave = store.find(bytes[i]);
      if (!item.wave) return wire::kBadWaveId;
      if (!take_cb()) return wire::kChainTooBig;
      open.back().push_back(std::move(item));
      ++i;
      continue;
    }
    if (i + 1 >= count) return wire::kBadChainCmd;
    const size_t left = count - i;
    switch (bytes[i + 1]) {
      case 0:
        if (open.size() - 1 >= kMaxOpenLoops) return wire::kChainNesting;
        open.emplace_back();
        i += 2;
        break;
      case 1: {
        // Checked before the count is read, so once 20 counters are used even a loop of 0 or 1
        // passes is refused.
        if (counters >= kMaxCounters) return wire::kChainCounter;
        if (left < 4) return wire::kBadChainCmd;
        if (open.size() == 1 || open.back().empty()) return wire::kBadChainLoop;
        if (!take_cb()) return wire::kChainTooBig;
        ChainItem loop;
        loop.kind = ChainItem::kLoop;
        loop.count = wire::load_u16(&bytes[i + 2]);
        // Counts of 0 and 1 need no counter, as the block is skipped or played once.
        if (loop.count >= 2) ++counters;
        close_block(loop.block);
        open.back().push_back(std::move(loop));
        i += 4;
        break;
      }
      case 2: {
        if (left < 4) return wire::kBadChainCmd;
        if (!take_cb()) return wire::kChainTooBig;
        ChainItem delay;
        delay.kind = ChainItem::kDelay;
        delay.delay_us = wire::load_u16(&bytes[i + 2]);
        open.back().push_back(std::move(delay));
        i += 4;
        break;
      }
      case 3: {
        if (open.size() == 1 || open.back().empty()) return wire::kBadChainLoop;
        if (!take_cb()) return wire::kChainTooBig;
        // Nothing may follow an endless loop, so these must be the last two bytes.
        if (i + 2 != count) return wire::kBadForever;
        ChainItem loop;
        loop.kind = ChainItem::kLoop;
        loop.forever = true;
        close_block(loop.block);
        open.back().push_back(std::move(loop));
        i += 2;
        break;
      }
      default:
        return wire::kBadChainCmd;
    }
  }
  // A loop start never closed only marks a place: its items play once.
  while (open.size() > 1) {
    // Works from the innermost block outwards, keeping the order: 255 0 1 255 0 2 ends as waves 1
    // and 2 in the chain itself.
    std::vector<ChainItem> block;
    close_block(block);
    for (ChainItem& item : block) open.back().push_back(std::move(item));
  }
  if (!take_cb()) return wire::kChainTooBig;  // the closing block
  items = std::move(open.front());
  return 0;
}

}  // namespace pigd::sim
