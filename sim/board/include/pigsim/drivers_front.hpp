// What drives the simulated board's lines from outside (device models, tests).
//
// An input line's level is its outside driver if it has one, else its pull;
// a floating line (no pull, no driver) reads 0. An output line shows its
// output level whatever drives it. Lines in an alternative mode (ALT0-5)
// read like inputs. Levels other than 0 count as 1.
#pragma once

#include "pigsim/board_front.hpp"

namespace pigd::sim {

class DriversFront : private BoardFront {
 public:
  DriversFront(Board& board, BoardImpl& impl) : BoardFront(board, impl) {}

  void drive(unsigned gpio, unsigned level);
  void release(unsigned gpio);
  bool driven(unsigned gpio) const;
};

}  // namespace pigd::sim
