// Bit-bang serial receive on gpio 0-31 (SLRO, SLR, SLRI, SLRC): each open line
// decodes its raw level changes into words in its own ring buffer, as the
// daemon does from its samples. The line's watchdog is the reader's timer: it
// is armed at each start bit and ends a character whose last bits bring no
// edge. Needs the board's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pigd/line_watch.hpp"

namespace pigd::sim {

class SerialReaders {
 public:
  static constexpr unsigned kMinBaud = 50;
  static constexpr unsigned kMaxBaud = 250000;
  static constexpr size_t kBufferBytes = 8192;

  explicit SerialReaders(LineWatch& watch) : watch_(watch) {}

  // `raw` is the line's level now. The daemon's codes.
  int open(unsigned gpio, unsigned baud, unsigned data_bits, unsigned raw);
  int read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out);
  int invert(unsigned gpio, unsigned on);
  int close(unsigned gpio);
  void close_all();

  // A raw level change of `gpio` at board time `us`.
  void input(unsigned gpio, unsigned raw, uint64_t us);
  // The line's watchdog fired at `us`.
  void timeout(unsigned gpio, uint64_t us);

 private:
  struct Reader {
    uint64_t bit_ns = 0;
    unsigned data_bits = 8;
    unsigned word_bytes = 1;
    unsigned timeout_ms = 1;
    unsigned invert = 0;
    unsigned raw = 0;  // the line's last raw level
    bool receiving = false;
    uint64_t start_ns = 0;
    unsigned next_slot = 0;  // 0 the start bit, then the data bits
    uint32_t word = 0;
    std::vector<uint8_t> ring = std::vector<uint8_t>(kBufferBytes);
    size_t read_pos = 0;
    size_t write_pos = 0;

    unsigned level() const { return raw ^ invert; }
  };

  void begin(unsigned gpio, Reader& r, uint64_t us);
  void go_idle(unsigned gpio, Reader& r);
  // Gives the slots sampled by `us` the level `level`; true when the word is
  // complete (and stored).
  bool fill(Reader& r, uint64_t us, unsigned level);
  void store(Reader& r);
  // After an edge or a timeout: a stored word ends the character.
  void after(unsigned gpio, Reader& r, uint64_t us, bool complete);

  LineWatch& watch_;
  std::array<std::unique_ptr<Reader>, LineWatch::kLines> readers_;
};

}  // namespace pigd::sim
