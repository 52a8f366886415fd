// Who waits for the lines' reported changes and for events (the stored
// scripts' WAIT and EVTWT). Told under the board's lock, in the order things
// happen; all methods need the board's lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pigsim/board.hpp"

namespace pigsim {

class WakeListeners {
 public:
  int add(WakeListener listener);
  // Not called again once this returns (the caller holds the board's lock).
  void remove(int id);
  void tell(uint32_t changed_lines, uint32_t fired_events) const;

 private:
  std::vector<std::pair<int, WakeListener>> listeners_;
  int next_id_ = 1;
};

}  // namespace pigsim
