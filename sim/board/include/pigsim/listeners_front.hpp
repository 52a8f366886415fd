// Who hears of the simulated board's level changes and resets.
#pragma once

#include <cstdint>
#include <functional>

#include "pigsim/board_front.hpp"

namespace pigd::sim {

class ListenersFront : private BoardFront {
 public:
  ListenersFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  // Called for every raw level change, without the board lock held, one call
  // at a time and in the order the changes were made. Normally the thread that
  // made the change calls the listeners before its call returns; if another
  // thread is delivering changes just then, that thread delivers this one too,
  // right after. A listener may call the board (drive, schedule_in, ...); the
  // changes it makes are delivered after it returns. Returns an id for
  // remove_level_listener.
  using LevelListener = std::function<void(unsigned gpio, unsigned level, uint32_t tick)>;
  int add_level_listener(LevelListener listener);
  // When it returns, the listener is not running and is never called again
  // (so a device may remove its listener in its destructor). Do not hold a
  // lock your listener takes while removing it.
  void remove_level_listener(int id);

  // Called at the end of reset(), without the board lock held: device models
  // return to their own power-on state here.
  int add_reset_listener(std::function<void()> listener);
  void remove_reset_listener(int id);
};

}  // namespace pigd::sim
