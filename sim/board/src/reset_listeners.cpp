/*
 * Keeps callbacks under rising ids and runs them in the order they were added.
 */
#include "reset_listeners.hpp"

#include <vector>

namespace pigd::sim {

int ResetListeners::add(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = next_id_++;
  listeners_.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
  return id;
}

void ResetListeners::remove(int id) {
  std::shared_ptr<std::function<void()>> removed;  // let go of after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = listeners_.find(id);
  if (it == listeners_.end()) return;
  removed = std::move(it->second);
  listeners_.erase(it);
}

void ResetListeners::run_all() {
  // The copies share ownership, so a callback may itself call add() or remove() without deadlock,
  // and one removed during the run still stays alive until its turn is over.
  std::vector<std::shared_ptr<std::function<void()>>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : listeners_) listeners.push_back(entry.second);
  }
  for (auto& listener : listeners) (*listener)();
}

}  // namespace pigd::sim
