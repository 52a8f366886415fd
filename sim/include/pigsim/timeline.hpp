// A device model's own queue of timed actions, run one after another on the
// board's timer thread. Each action is due `delay_us` after the previous one of
// the same timeline was due (or now, if that is later), so a queue keeps its
// pace; when the timer thread falls behind, an action still runs at least half
// its delay after the previous one actually ran, so a late timer never squeezes
// two changes of a line together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pigsim/board.hpp"

namespace pigsim {

class Timeline {
 public:
  explicit Timeline(Board& board);
  // Drops what is pending and waits for an action that is running, so no
  // action of this timeline runs after it returns.
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void then(uint64_t delay_us, std::function<void()> action);
  // Drops the actions not yet started.
  void clear();
  // True while actions are queued or running.
  bool busy() const;
  // Waits until nothing is queued or running; false on timeout.
  bool wait_idle(double timeout_s) const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace pigsim
