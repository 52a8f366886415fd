/*
 * Turns one transfer's bytes into a time-ordered list of line changes. The length covers every
 * whole word plus one extra clock, and the step builder uses it to place the end of the frame.
 * Between start and end, each drawn bit is taken from its word in the chosen bit order and gives
 * two clock edges, with data steps only where a level changes. Nothing is stored between calls:
 * the result depends on the frame's fields and the arguments.
 */
#include "spi_frame.hpp"

#include <algorithm>
#include <cmath>

namespace pigd::sim {

namespace {

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t first, unsigned count) {
  uint32_t word = 0;
  // The lowest byte comes first, so 0x34, 0x12 gives 0x1234; bytes past the end read as zero.
  for (unsigned i = 0; i < count && first + i < bytes.size(); ++i) word |= uint32_t(bytes[first + i]) << (8 * i);
  return word;
}

unsigned bit_of(uint32_t word, unsigned index, unsigned bits, bool lsb_first) {
  // With 12-bit words sent highest bit first, index 0 picks bit 11, so the unused upper bits of
  // the two bytes never go out.
  return (word >> (lsb_first ? index : bits - 1 - index)) & 1u;
}

}  // namespace

uint64_t SpiFrame::length_us(size_t bytes) const {
  // A trailing part of a word is dropped: 3 bytes of 16-bit words at 1 µs a bit count as 16 bits
  // and last 17 µs.
  const size_t words = bytes / word_bytes();
  const double bits = double(words) * word_bits;
  // Half a clock before the first bit and after the last.
  return uint64_t(std::ceil(bit_us * (bits + 1.0)));
}

std::vector<LineStep> SpiFrame::steps(uint64_t start_us, const std::vector<uint8_t>& out,
                                      const std::vector<uint8_t>& in, size_t drawn_bytes) const {
  using Kind = LineStep::Kind;
  std::vector<LineStep> steps;
  const unsigned idle = (mode >> 1) & 1u;
  const bool cpha = mode & 1u;
  const double lead = bit_us / 2.0;
  auto at = [&](double offset_us) { return start_us + uint64_t(std::floor(offset_us)); };

  steps.push_back({start_us, sclk, Kind::kDriver, idle});
  if (ce != kNoLine) steps.push_back({start_us, unsigned(ce), ce_kind, ce_active});

  const unsigned step_bytes = word_bytes();
  const size_t words = out.size() / step_bytes;
  const size_t drawn_words = std::min(words, drawn_bytes / step_bytes);
  // -1 equals no level, so the first bit always sets its line.
  int mosi_level = -1;
  int miso_level = -1;
  size_t bit = 0;
  for (size_t w = 0; w < drawn_words; ++w) {
    const size_t first = w * step_bytes;
    const bool reading_on_mosi = first >= turn_around;
    const uint32_t sent = word_at(out, first, step_bytes);
    const uint32_t got = word_at(in, first, step_bytes);
    for (unsigned b = 0; b < word_bits; ++b, ++bit) {
      // At 2 µs a bit, bit 3 starts at 1 + 6 = 7 µs; with CPHA 0 its data changes at 7 and its
      // edges fall at 8 and 9.
      const double t0 = lead + double(bit) * bit_us;
      const unsigned out_bit = bit_of(sent, b, word_bits, tx_lsb_first);
      const unsigned in_bit = bit_of(got, b, word_bits, rx_lsb_first);
      auto shift = [&](uint64_t when) {
        const int on_mosi = int(reading_on_mosi ? in_bit : out_bit);
        if (on_mosi != mosi_level) steps.push_back({when, mosi, Kind::kDriver, unsigned(on_mosi)});
        mosi_level = on_mosi;
        if (!reading_on_mosi && int(in_bit) != miso_level) {
          steps.push_back({when, miso, Kind::kDriver, in_bit});
          miso_level = int(in_bit);
        }
      };
      if (!cpha) {
        shift(at(t0));
        steps.push_back({at(t0 + bit_us / 2), sclk, Kind::kDriver, idle ^ 1u});
        steps.push_back({at(t0 + bit_us), sclk, Kind::kDriver, idle});
      } else {
        steps.push_back({at(t0), sclk, Kind::kDriver, idle ^ 1u});
        // Pushed after the clock edge of the same microsecond; the stable sort keeps that order,
        // so the data changes behind the leading edge.
        shift(at(t0));
        steps.push_back({at(t0 + bit_us / 2), sclk, Kind::kDriver, idle});
      }
    }
  }
  // Counts all of the bytes, not just those drawn, so the chip enable stays active through the
  // undrawn rest.
  const uint64_t end = start_us + length_us(out.size());
  if (ce != kNoLine) steps.push_back({end, unsigned(ce), ce_kind, ce_active ^ 1u});
  steps.push_back({end, miso, Kind::kRelease, 0});
  steps.push_back({end, mosi, Kind::kDriver, 0});
  // Floor rounding keeps the steps in time order; a stable sort makes sure.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const LineStep& a, const LineStep& b) { return a.time_us < b.time_us; });
  return steps;
}

}  // namespace pigd::sim
