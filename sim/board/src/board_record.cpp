/*
 * Keeps the command and level-change histories in two deques under one mutex. The add methods
 * append and then trim from the front, and the readers return copies, so a caller can work on a
 * result while new entries arrive. The limits can change at run time, and trim applies them at
 * once.
 */
#include "board_record.hpp"

#include <algorithm>

namespace pigd::sim {

void BoardRecord::add_command(CommandRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The number is given under the lock, so deque order and sequence order agree; commands_since
  // depends on that.
  record.seq = next_seq_++;
  // Counted before the move below empties the record.
  ext_bytes_ += record.ext.size();
  commands_.push_back(std::move(record));
  trim();
}

void BoardRecord::add_change(const LevelChange& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  changes_.push_back(change);
  trim();
}

// The caller must hold mutex_. A command whose extension alone exceeds the byte limit ends up
// dropping itself too.
void BoardRecord::trim() {
  while (commands_.size() > max_entries_ || (ext_bytes_ > max_ext_bytes_ && !commands_.empty())) {
    ext_bytes_ -= commands_.front().ext.size();
    commands_.pop_front();
    ++dropped_;
  }
  while (changes_.size() > max_entries_) {
    changes_.pop_front();
    ++dropped_;
  }
}

std::vector<CommandRecord> BoardRecord::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {commands_.begin(), commands_.end()};
}

std::vector<CommandRecord> BoardRecord::commands_since(uint64_t first_seq, size_t max_count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (commands_.empty()) return {};
  // Sequence numbers are consecutive within the deque, so the first wanted
  // entry is found by subtraction, not by a search.
  const uint64_t oldest = commands_.front().seq;
  size_t begin = first_seq <= oldest ? 0 : size_t(std::min<uint64_t>(first_seq - oldest, commands_.size()));
  // Keeps the newest of the wanted entries: with 100 to 109 stored, first_seq 104 and max_count 3
  // give 107 to 109.
  if (commands_.size() - begin > max_count) begin = commands_.size() - max_count;
  return {commands_.begin() + std::ptrdiff_t(begin), commands_.end()};
}

std::vector<LevelChange> BoardRecord::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {changes_.begin(), changes_.end()};
}

std::vector<LevelChange> BoardRecord::changes(unsigned gpio) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LevelChange> result;
  for (const LevelChange& change : changes_)
    if (change.gpio == gpio) result.push_back(change);
  return result;
}

void BoardRecord::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
  changes_.clear();
  // next_seq_ and dropped_ carry on, so numbers are not reused after a clear.
  ext_bytes_ = 0;
}

void BoardRecord::set_limits(size_t max_entries, size_t max_ext_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_entries_ = max_entries;
  max_ext_bytes_ = max_ext_bytes;
  trim();
}

uint64_t BoardRecord::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace pigd::sim
