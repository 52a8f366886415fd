/*
 * Keeps the latest output lines under a mutex, numbered in order of arrival; a reader passes back
 * the `next` it was given, and lines dropped meanwhile are simply absent from its answer.
 */
#include "program_output.hpp"

#include "json_text.hpp"

namespace pigd::sim {

void ProgramOutput::add(const std::string& text, bool error) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({next_seq_++, error, echo_prefix(text, kLineBytes)});
  while (lines_.size() > kLinesKept) lines_.pop_front();
}

std::vector<ProgramOutput::Line> ProgramOutput::since(uint64_t& next) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Line> out;
  for (const Line& line : lines_)
    if (line.seq >= next) out.push_back(line);
  next = next_seq_;
  return out;
}

}  // namespace pigd::sim
