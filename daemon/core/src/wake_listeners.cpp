/*
 * Keeps callbacks under ids that count upwards and calls them in the order they were added.
 * Removing an unknown id changes nothing.
 */
#include "pigd/wake_listeners.hpp"

#include <algorithm>

namespace pigd {

int WakeListeners::add(WakeListener listener) {
  const int id = next_id_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void WakeListeners::remove(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& entry) { return entry.first == id; }),
                   listeners_.end());
}

void WakeListeners::tell(uint32_t changed_lines, uint32_t fired_events) const {
  // Walks the live list, so a listener must not add or remove entries from inside its call.
  for (const auto& entry : listeners_) entry.second(changed_lines, fired_events);
}

}  // namespace pigd
