// The board's record of commands and raw level changes. It keeps the most
// recent entries within a limit (entries, and bytes of command extensions), so
// a simulator that runs for days does not grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class BoardRecord {
 public:
  static constexpr size_t kDefaultMaxEntries = 1u << 20;
  static constexpr size_t kDefaultMaxExtBytes = 64u << 20;

  void add_command(CommandRecord record);
  void add_change(const LevelChange& change);
  std::vector<CommandRecord> commands() const;
  std::vector<CommandRecord> commands_since(uint64_t first_seq, size_t max_count) const;
  std::vector<LevelChange> changes() const;
  std::vector<LevelChange> changes(unsigned gpio) const;
  void clear();
  void set_limits(size_t max_entries, size_t max_ext_bytes);
  uint64_t dropped() const;

 private:
  void trim();

  mutable std::mutex mutex_;
  std::deque<CommandRecord> commands_;
  std::deque<LevelChange> changes_;
  size_t ext_bytes_ = 0;
  uint64_t next_seq_ = 0;
  uint64_t dropped_ = 0;
  size_t max_entries_ = kDefaultMaxEntries;
  size_t max_ext_bytes_ = kDefaultMaxExtBytes;
};

}  // namespace pigd::sim
