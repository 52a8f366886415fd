// What the program run under the simulator writes, a line at a time, for the
// page to show beside the board: the latest lines of its standard output and
// error, numbered, so each page takes each line once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pigd::sim {

class ProgramOutput {
 public:
  static constexpr size_t kLinesKept = 200;
  static constexpr size_t kLineBytes = 1000;  // the rest of a longer line is cut

  struct Line {
    uint64_t seq;
    bool error;  // from its standard error
    std::string text;
  };

  void add(const std::string& text, bool error);
  // The lines from number `next` on (those kept), and `next` past them.
  std::vector<Line> since(uint64_t& next) const;

 private:
  mutable std::mutex mutex_;
  std::deque<Line> lines_;
  uint64_t next_seq_ = 0;
};

}  // namespace pigd::sim
