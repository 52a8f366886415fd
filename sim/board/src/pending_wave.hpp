// The wave being built (the daemon's one pending list of pulses on gpio 0-31)
// and its statistics: WVAG and WVAS overlay pulses on its timeline, WVCRE
// takes it. Needs the board's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class PendingWave {
 public:
  static constexpr size_t kMaxPulses = 12000;
  static constexpr size_t kMaxSerialBytes = 1200;
  static constexpr uint32_t kMaxSerialOffset = 1800000000;
  static constexpr uint32_t kMaxMicros = 1800000000;
  static constexpr uint32_t kMaxCbs = 25016;

  // Overlays `pulses` (starting at t = 0) on the pending wave: the pulse
  // count, or the daemon's -36 with the pending wave unchanged.
  int add(const std::vector<WavePulse>& pulses);
  // The pulses of a serial wave as WVAS adds them (the arguments checked).
  static std::vector<WavePulse> serial(unsigned gpio, unsigned baud, unsigned data_bits,
                                              unsigned stop_half_bits, uint32_t offset_us, const uint8_t* data,
                                              size_t count);

  const std::vector<WavePulse>& pulses() const { return pulses_; }
  // Empties the list; with `stats` the current figures go to 0 too (WVNEW,
  // WVCLR); WVCRE keeps them.
  void take(bool stats);
  // Power-on: nothing pending, high-water marks 0.
  void reset();

  // WVSM, WVSP, WVSC: 0 current, 1 high-water mark, 2 the daemon's maximum.
  enum Stat { kMicros, kPulses, kCbs };
  int stat(Stat what, unsigned sub) const;

  // What a created wave of these pulses takes of the DMA memory.
  static uint32_t control_blocks(const std::vector<WavePulse>& pulses);  // lead-in included
  static uint32_t mask_words(const std::vector<WavePulse>& pulses);

 private:
  struct Figures {
    uint64_t micros = 0;
    uint32_t pulses = 0;
    uint32_t cbs = 0;
  };
  static int32_t clamp(uint64_t value);

  std::vector<WavePulse> pulses_;
  Figures current_;
  Figures high_;
};

}  // namespace pigd::sim
