// A notification handle opened on the board itself, collecting the reports it
// gets: what a client of the daemon would read, without a socket in between.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pigsim/board.hpp"

namespace hibtest {

struct Report {
  uint16_t flags;
  uint32_t tick;
  uint32_t level;
};

class ReportLog {
 public:
  ReportLog(pigd::sim::Board& board, uint32_t mask);
  ~ReportLog();
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;

  bool ok() const { return handle_ >= 0; }
  std::vector<Report> reports() const;
  // Only the reports with these flags (0: level reports).
  std::vector<Report> reports(uint16_t flags) const;

 private:
  pigd::sim::Board& board_;
  int handle_ = -1;
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

}  // namespace hibtest
