// Writes chosen GPIO lines of a board to a VCD (value change dump) file that
// waveform viewers read: one 1-bit wire per line named gpioN, time in
// microseconds of board time from the moment the file was opened. Changes
// are written (and flushed) as the board makes them, so the file is usable
// while the simulator runs and after it is killed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class VcdWriter {
 public:
  // Opens `path` and writes the header with the lines' present levels.
  // On failure ok() is false and error() says why; nothing is recorded.
  VcdWriter(Board& board, const std::string& path, std::vector<unsigned> lines);
  // As close().
  ~VcdWriter();
  VcdWriter(const VcdWriter&) = delete;
  VcdWriter& operator=(const VcdWriter&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Stops recording, writes the final time and closes the file.
  void close();
  // "" while every byte went into the file, else why the waveform is not
  // whole ("cannot write 'w.vcd': No space left on device"); from the first
  // failure on nothing more is written.
  std::string write_error() const;

  // "17,27,22": GPIO lines 0-53, each once.
  static bool parse_lines(const std::string& text, std::vector<unsigned>& lines, std::string& error);
  // "FILE:17,27,22" (the last ':' separates the lines).
  static bool parse_target(const std::string& text, std::string& path, std::vector<unsigned>& lines,
                           std::string& error);

 private:
  void on_change(unsigned gpio, unsigned level, uint64_t board_us);
  void write_time(uint64_t board_us);
  // Flushes, and notes a failure of this or an earlier write.
  void check_written();

  Board& board_;
  std::vector<unsigned> lines_;
  std::string error_;
  const std::string path_;
  mutable std::mutex mutex_;
  std::string write_error_;
  std::FILE* file_ = nullptr;
  bool started_ = false;
  uint64_t origin_us_ = 0;
  uint64_t last_time_ = 0;
  std::vector<int> levels_;  // last written level per traced line
  int listener_ = -1;
};

}  // namespace pigd::sim
