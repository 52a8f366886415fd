/*
 * Opens a notification handle whose callback appends reports under a mutex, so tests can copy them
 * out while more arrive.
 */
#include "report_log.h"

namespace hibtest {

ReportLog::ReportLog(pigd::sim::Board& board, uint32_t mask) : board_(board) {
  handle_ = board.notify().notify_open([this](uint16_t, uint16_t flags, uint32_t tick, uint32_t level) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({flags, tick, level});
  });
  if (handle_ >= 0) board.notify().notify_begin(unsigned(handle_), mask);
}

ReportLog::~ReportLog() {
  // The callback holds a pointer to this object, so the handle is closed while the mutex and
  // vector still exist.
  if (handle_ >= 0) board_.notify().notify_close(unsigned(handle_));
}

std::vector<Report> ReportLog::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<Report> ReportLog::reports(uint16_t flags) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Report> matching;
  for (const Report& r : reports_)
    if (r.flags == flags) matching.push_back(r);
  return matching;
}

}  // namespace hibtest
