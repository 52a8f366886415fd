/*
 * Collects the pulses of a wave under construction and keeps its size figures. serial turns bytes
 * into a pulse list, add overlays a list on what is already pending, and take or reset empties it.
 * Each successful add recomputes the current figures and raises the high-water marks, which stat
 * reports beside the fixed limits.
 */
#include "pending_wave.hpp"

#include <algorithm>
#include <limits>

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

namespace {

using Pulse = WavePulse;

uint64_t length_of(const std::vector<Pulse>& pulses) {
  uint64_t total = 0;
  for (const Pulse& p : pulses) total += p.delay_us;
  return total;
}

// Both lists start at t = 0; pulses starting at the same time in the two
// lists become one, and each output pulse lasts until the next start in
// either list. The last one lasts until the longer list ends.
std::vector<Pulse> overlay(const std::vector<Pulse>& a, const std::vector<Pulse>& b) {
  struct Start {
    uint64_t at;
    uint32_t on, off;
  };
  std::vector<Start> starts;
  starts.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  uint64_t ta = 0, tb = 0;
  while (i < a.size() || j < b.size()) {
    // Takes at most one pulse from each list per turn, so zero-delay pulses within a list keep
    // their order. Example: a lasts 10 and 10 µs, b lasts 15 and 5; the starts are 0, 10 and 15,
    // the end is 20, and the merged pulses last 10, 5 and 5.
    const bool take_a = j == b.size() || (i < a.size() && ta <= tb);
    const bool take_b = i == a.size() || (j < b.size() && tb <= ta);
    Start s{take_a ? ta : tb, 0, 0};
    if (take_a) {
      s.on |= a[i].on;
      s.off |= a[i].off;
      ta += a[i++].delay_us;
    }
    if (take_b) {
      s.on |= b[j].on;
      s.off |= b[j].off;
      tb += b[j++].delay_us;
    }
    starts.push_back(s);
  }
  const uint64_t end = std::max(ta, tb);
  std::vector<Pulse> merged(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const uint64_t next = k + 1 < starts.size() ? starts[k + 1].at : end;
    merged[k] = {starts[k].on, starts[k].off, uint32_t(next - starts[k].at)};
  }
  return merged;
}

// Low byte first: with width 2, the bytes 0x34 0x12 give 0x1234.
uint32_t character(const uint8_t* data, size_t index, size_t width) {
  uint32_t value = 0;
  for (size_t byte = 0; byte < width; ++byte) value |= uint32_t(data[index * width + byte]) << (8 * byte);
  return value;
}

}  // namespace

// A list of exactly kMaxPulses passes the first test, but the merged result must stay below it.
// Both refusals come before pulses_ or the figures change.
int PendingWave::add(const std::vector<Pulse>& pulses) {
  if (pulses.size() > kMaxPulses) return wire::kTooManyPulses;
  std::vector<Pulse> merged = overlay(pulses_, pulses);
  if (merged.size() >= kMaxPulses) return wire::kTooManyPulses;
  pulses_ = std::move(merged);
  // The -1 takes out the lead-in block that control_blocks counts from the start.
  current_ = {length_of(pulses_), uint32_t(pulses_.size()), control_blocks(pulses_) - 1};
  high_.micros = std::max(high_.micros, current_.micros);
  high_.pulses = std::max(high_.pulses, current_.pulses);
  high_.cbs = std::max(high_.cbs, current_.cbs);
  return int(pulses_.size());
}

// Needs gpio below 32 for the mask and a nonzero baud for the division. The pulses begin with the
// line high, then carry each character as a low start bit, data bits lowest first, and a high
// stop.
std::vector<Pulse> PendingWave::serial(unsigned gpio, unsigned baud, unsigned data_bits, unsigned stop_half_bits,
                                       uint32_t offset_us, const uint8_t* data, size_t count) {
  const uint32_t mask = 1u << gpio;
  const uint64_t bit_ns = 1000000000ull / baud;
  // Slot i (0 the start bit, then the data bits) ends at round((i + 1) bits):
  // rounding the end times, not the lengths, keeps long strings from drifting.
  std::vector<uint32_t> slot(data_bits + 1);
  uint64_t previous_end = 0;
  for (unsigned i = 0; i <= data_bits; ++i) {
    // At 9600 baud bit_ns is 104166, so the first four slots end at 104, 208, 312 and 417 µs and
    // last 104, 104, 104 and 105.
    const uint64_t end = ((i + 1) * bit_ns + 500) / 1000;
    slot[i] = uint32_t(end - previous_end);
    previous_end = end;
  }
  // Also measured from rounded end times: 9600 baud, 8 data bits and 2 half bits end at 1042 µs,
  // 105 after the data's 937.
  const uint32_t stop =
      uint32_t(((data_bits + 1) * bit_ns + stop_half_bits * bit_ns / 2 + 500) / 1000 - previous_end);
  const size_t width = data_bits <= 8 ? 1 : data_bits <= 16 ? 2 : 4;

  std::vector<Pulse> pulses;
  auto emit = [&](unsigned level, uint32_t us) {
    pulses.push_back(level ? Pulse{mask, 0, us} : Pulse{0, mask, us});
  };
  // Holds the line high for at least one bit time, so the first start bit has a falling edge even
  // with offset 0.
  emit(1, std::max(offset_us, slot[0]));
  // Trailing bytes that do not fill a whole character are left out.
  for (size_t c = 0; c < count / width; ++c) {
    const uint32_t value = character(data, c, width);
    unsigned level = 0;  // the start bit
    // Equal neighbouring bits share one pulse. 0x41 with 8 data bits becomes six: low 1 bit, high
    // 1, low 5, high 1, low 1, then the stop.
    uint32_t run = slot[0];
    for (unsigned bit = 0; bit < data_bits; ++bit) {
      const unsigned b = (value >> bit) & 1;
      if (b == level) {
        run += slot[bit + 1];
        continue;
      }
      emit(level, run);
      level = b;
      run = slot[bit + 1];
    }
    // A last data bit of 1 runs on into the stop; a 0 needs its own pulse first. Either way the
    // character ends high, ready for the next start bit.
    if (level) {
      run += stop;
    } else {
      emit(0, run);
      run = stop;
    }
    emit(1, run);
  }
  return pulses;
}

// Without `stats` the current figures outlive the pulses and stat can still report them. The
// high-water marks stay in both cases.
void PendingWave::take(bool stats) {
  pulses_.clear();
  if (stats) current_ = {};
}

void PendingWave::reset() {
  pulses_.clear();
  current_ = {};
  high_ = {};
}

int32_t PendingWave::clamp(uint64_t value) {
  return int32_t(std::min<uint64_t>(value, uint64_t(std::numeric_limits<int32_t>::max())));
}

// `sub` picks the current figure (0), the highest so far (1) or the limit (2). The error table is
// indexed by `what`, so its entries must keep the order of Stat.
int PendingWave::stat(Stat what, unsigned sub) const {
  static const int bad[] = {wire::kBadWvsmCommnd, wire::kBadWvspCommnd, wire::kBadWvscCommnd};
  if (sub > 2) return bad[what];
  const Figures& f = sub == 0 ? current_ : high_;
  switch (what) {
    case kMicros: return sub == 2 ? int(kMaxMicros) : clamp(f.micros);
    case kPulses: return sub == 2 ? int(kMaxPulses) : int(f.pulses);
    case kCbs: return sub == 2 ? int(kMaxCbs) : int(f.cbs);
  }
  return 0;
}

uint32_t PendingWave::control_blocks(const std::vector<Pulse>& pulses) {
  uint32_t cbs = 1;  // the 20 µs lead-in
  // Setting and clearing lines together costs one block and a nonzero delay another: a pulse with
  // both masks and 10 µs counts 2, a bare delay 1.
  for (const Pulse& p : pulses) cbs += uint32_t(p.on || p.off) + uint32_t(p.delay_us != 0);
  return cbs;
}

uint32_t PendingWave::mask_words(const std::vector<Pulse>& pulses) {
  uint32_t words = 0;
  // Unlike control_blocks, counts the on and off masks separately, so a pulse with both adds 2
  // words.
  for (const Pulse& p : pulses) words += uint32_t(p.on != 0) + uint32_t(p.off != 0);
  return words;
}

}  // namespace pigd::sim
