// What every front of the board shares: the board it belongs to and the
// units behind it (board_core.hpp, private to the board).
#pragma once

namespace pigd::sim {

class Board;
struct BoardImpl;

class BoardFront {
 public:
  BoardFront(const BoardFront&) = delete;
  BoardFront& operator=(const BoardFront&) = delete;

 protected:
  BoardFront(Board& board, BoardImpl& impl) : board_(board), impl_(&impl) {}
  ~BoardFront() = default;

  Board& board_;
  BoardImpl* impl_;
};

}  // namespace pigd::sim
