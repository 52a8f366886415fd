// What runs at the end of SystemFront::reset(): the parts' own return to power-on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pigd::sim {

class ResetListeners {
 public:
  int add(std::function<void()> listener);
  void remove(int id);
  // Calls each listener, without the list's lock held.
  void run_all();

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<std::function<void()>>> listeners_;
  int next_id_ = 1;
};

}  // namespace pigd::sim
