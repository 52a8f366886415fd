/*
 * Decodes serial characters from level changes alone. On an idle line a fall of the level, after
 * inversion, starts a character; each later edge gives the sample points passed since the previous
 * one the level held until then. timeout() does the same when no edge comes. Both go through
 * fill(), which stores a finished word in the ring for read(), and after(), which picks the next
 * state.
 */
#include "serial_reader.hpp"

#include <algorithm>

#include "pigd/wire_errors.hpp"

namespace pigd::sim {

int SerialReaders::open(unsigned gpio, unsigned baud, unsigned data_bits, unsigned raw) {
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  if (baud < kMinBaud || baud > kMaxBaud) return wire::kBadWaveBaud;
  if (data_bits < 1 || data_bits > 32) return wire::kBadDatabits;
  if (readers_[gpio]) return wire::kGpioInUse;
  auto r = std::make_unique<Reader>();
  r->bit_ns = 1000000000ull / baud;
  r->data_bits = data_bits;
  r->word_bytes = data_bits <= 8 ? 1 : data_bits <= 16 ? 2 : 4;
  // Start, data and one stop bit in whole milliseconds: 8 bits at 300 baud give 33. The minimum is
  // 1 because 0 is what go_idle() passes to disarm the watchdog.
  r->timeout_ms = unsigned(std::max<uint64_t>(1, (data_bits + 2) * r->bit_ns / 1000000));
  r->raw = raw;
  readers_[gpio] = std::move(r);
  return 0;
}

int SerialReaders::read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) {
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  if (max_bytes == 0) return wire::kBadSerialCount;
  Reader* r = readers_[gpio].get();
  if (!r) return wire::kNotSerialGpio;
  // Up to the write position, or to the ring's end when it wrapped: the
  // next read gets the rest.
  const size_t available = r->read_pos <= r->write_pos ? r->write_pos - r->read_pos : kBufferBytes - r->read_pos;
  size_t n = std::min(available, max_bytes);
  // Only whole words are handed out: with 2-byte words, a limit of 3 returns 2 bytes and a limit
  // of 1 returns none.
  n -= n % r->word_bytes;
  out.assign(r->ring.begin() + long(r->read_pos), r->ring.begin() + long(r->read_pos + n));
  r->read_pos = (r->read_pos + n) % kBufferBytes;
  return int(n);
}

int SerialReaders::invert(unsigned gpio, unsigned on) {
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  Reader* r = readers_[gpio].get();
  if (!r) return wire::kNotSerialGpio;
  if (on > 1) return wire::kBadSerInvert;
  r->invert = on;
  return 0;
}

int SerialReaders::close(unsigned gpio) {
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  if (!readers_[gpio]) return wire::kNotSerialGpio;
  readers_[gpio].reset();
  watch_.set_watchdog(gpio, 0);
  return 0;
}

void SerialReaders::close_all() {
  for (auto& r : readers_) r.reset();
}

void SerialReaders::input(unsigned gpio, unsigned raw, uint64_t us) {
  Reader* r = gpio < LineWatch::kLines ? readers_[gpio].get() : nullptr;
  if (!r) return;
  // Taken before the new level is stored, since the slots up to this edge had the old one.
  const unsigned before = r->level();
  r->raw = raw;
  if (!r->receiving) {
    if (before == 1 && r->level() == 0) begin(gpio, *r, us);
    return;
  }
  after(gpio, *r, us, fill(*r, us, before));
}

void SerialReaders::timeout(unsigned gpio, uint64_t us) {
  Reader* r = gpio < LineWatch::kLines ? readers_[gpio].get() : nullptr;
  // A character begun since (at an edge of the same instant) is not timed out.
  if (!r || !r->receiving || r->start_ns >= us * 1000) return;
  after(gpio, *r, us, fill(*r, us, r->level()));
}

void SerialReaders::after(unsigned gpio, Reader& r, uint64_t us, bool complete) {
  if (!complete) return;
  // The stop bit is not sampled, so the edge that completes a word may already be the next start
  // bit.
  if (r.level() == 0) {
    begin(gpio, r, us);
  } else {
    go_idle(gpio, r);
  }
}

void SerialReaders::begin(unsigned gpio, Reader& r, uint64_t us) {
  r.receiving = true;
  r.start_ns = us * 1000;
  r.next_slot = 0;
  r.word = 0;
  watch_.set_watchdog(gpio, r.timeout_ms);
}

void SerialReaders::go_idle(unsigned gpio, Reader& r) {
  r.receiving = false;
  watch_.set_watchdog(gpio, 0);
}

bool SerialReaders::fill(Reader& r, uint64_t us, unsigned level) {
  // Slot k is sampled half a bit (rounded up by half a microsecond) into it.
  const uint64_t t_ns = us * 1000;
  // At 9600 baud a bit is 104166 ns, so slots 0 to 3 are sampled about 53, 157, 261 and 365 µs
  // after the start. A first edge at 313 µs settles slots 0 to 2, which are the start bit and data
  // bits 0 and 1, lowest bit first.
  while (r.next_slot <= r.data_bits &&
         r.start_ns + r.next_slot * r.bit_ns + r.bit_ns / 2 + 500 <= t_ns) {
    if (r.next_slot > 0) r.word |= uint32_t(level) << (r.next_slot - 1);
    ++r.next_slot;
  }
  if (r.next_slot <= r.data_bits) return false;
  store(r);
  return true;
}

void SerialReaders::store(Reader& r) {
  for (unsigned byte = 0; byte < r.word_bytes; ++byte) r.ring[r.write_pos + byte] = uint8_t(r.word >> (8 * byte));
  // A full ring never overtakes the reader: the newest word overwrites its slot.
  const size_t next = (r.write_pos + r.word_bytes) % kBufferBytes;
  // Equal positions mean an empty ring, so it holds at most one word less than its size.
  if (next != r.read_pos) r.write_pos = next;
}

}  // namespace pigd::sim
