// A device model's own queue of timed actions, run one after another on the
// board's timer thread. Each action is due `delay_us` after the previous one of
// the same timeline was due (or at once, if that time has passed). While an
// action runs, the board's event time is its due time, so the changes it makes
// keep exact spacing on the board even when the timer thread runs late.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

class Timeline {
 public:
  explicit Timeline(Board& board);
  // Closes the timeline (see close()).
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Drops what is pending and waits for an action that is running, so no
  // action of this timeline runs after it returns; then() does nothing from
  // then on. A model whose actions queue further actions closes its timeline
  // before it lets go of it.
  void close();

  struct Step {
    uint64_t delay_us;
    std::function<void()> action;
  };

  void then(uint64_t delay_us, std::function<void()> action);
  // Queues the steps together: the first is due as then() would make it, and
  // none runs before all are queued, so the rest keep their spacing from it
  // (a contact's bounce pulses stay as short as planned even when the first
  // step runs before the caller has queued the next).
  void then(std::vector<Step> steps);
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

}  // namespace pigd::sim
