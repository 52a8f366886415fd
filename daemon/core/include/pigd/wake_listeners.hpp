// Who waits for the lines' reported changes and for events (the stored
// scripts' WAIT and EVTWT). Told under the backend's lock, in the order things
// happen; all methods need the backend's lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pigd/backend_types.hpp"

namespace pigd {

class WakeListeners {
 public:
  int add(WakeListener listener);
  // Not called again once this returns (the caller holds the backend's lock).
  void remove(int id);
  void tell(uint32_t changed_lines, uint32_t fired_events) const;

 private:
  std::vector<std::pair<int, WakeListener>> listeners_;
  int next_id_ = 1;
};

}  // namespace pigd
