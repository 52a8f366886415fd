// The simulated board's record: every command answered and every raw level
// change, the most recent ones kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/backend_types.hpp"
#include "pigsim/board_front.hpp"

namespace pigd::sim {

// One level change of a line's raw (unfiltered) level.
struct LevelChange {
  uint32_t tick;   // board tick at the change
  unsigned gpio;
  unsigned level;  // 0 or 1
};

class RecordFront : private BoardFront {
 public:
  RecordFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  std::vector<CommandRecord> commands() const;
  // The newest `max_count` of the commands from sequence number `first_seq`
  // on (from the oldest kept when that one was dropped), without copying the
  // whole record: a live view that cannot show more copies no more.
  std::vector<CommandRecord> commands_since(uint64_t first_seq, size_t max_count) const;
  std::vector<LevelChange> level_changes() const;
  std::vector<LevelChange> level_changes(unsigned gpio) const;
  void clear_record();
  // At most `max_entries` commands and as many level changes, and
  // `max_ext_bytes` of command extensions (defaults 1048576 and 64 MiB).
  void set_record_limits(size_t max_entries, size_t max_ext_bytes);
};

}  // namespace pigd::sim
