// The steps that draw one hardware SPI transfer on its block's lines: the
// chip enable active for the whole transfer, and for the bits drawn, SCLK's
// edges in the handle's mode with MOSI and MISO changing where that mode
// shifts them.
#pragma once

#include <cstdint>
#include <vector>

#include "line_program.hpp"

namespace pigd::sim {

struct SpiFrame {
  static constexpr int kNoLine = -1;

  // Lines; a chip enable of kNoLine is not drawn (the block does not claim it).
  int ce = kNoLine;
  LineStep::Kind ce_kind = LineStep::Kind::kDriver;  // the auxiliary block writes its chip enables
  unsigned ce_active = 0;
  unsigned sclk = 0, mosi = 0, miso = 0;
  unsigned mode = 0;                 // bit 1 CPOL, bit 0 CPHA
  double bit_us = 1.0;               // one clock period
  unsigned word_bits = 8;            // 1-32
  bool tx_lsb_first = false, rx_lsb_first = false;
  // In three-wire mode the bytes from this one on come in on MOSI.
  size_t turn_around = SIZE_MAX;

  // The whole frame's length in microseconds, for `bytes` bytes.
  uint64_t length_us(size_t bytes) const;
  // Steps from `start_us` for the words of `out` and `in` (equal sizes),
  // drawing at most `drawn_bytes` bytes of them bit by bit.
  std::vector<LineStep> steps(uint64_t start_us, const std::vector<uint8_t>& out, const std::vector<uint8_t>& in,
                              size_t drawn_bytes) const;

  unsigned word_bytes() const { return word_bits <= 8 ? 1 : word_bits <= 16 ? 2 : 4; }
};

}  // namespace pigd::sim
