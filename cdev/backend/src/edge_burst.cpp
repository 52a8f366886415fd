/*
 * Keeps a burst going across passes: a quiet gap ends it, but several events at once restart it.
 */
#include "edge_burst.hpp"

#include <algorithm>

namespace pigd::cdev {

bool EdgeBurst::take(size_t count, uint64_t first_ns, uint64_t last_ns) {
  if (first_ns >= last_event_ns_ + quiet_ns_) gathering_ = false;
  if (count > 1 || first_ns < write_began_ns_) gathering_ = true;
  last_event_ns_ = std::max(last_event_ns_, last_ns);
  return gathering_;
}

}  // namespace pigd::cdev
