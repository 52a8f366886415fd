// What the page reads from the board and how, in one place: the header's
// lines, the record's commands, the level listener. The rest of the web layer
// sees the board only through this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pigsim/board.hpp"

namespace pigd::sim {

// The lines on the 40-pin header.
constexpr unsigned kHeaderLines = 28;

struct HeaderLineState {
  unsigned gpio = 0;
  unsigned mode = 0;
  unsigned pull = 0;
  unsigned level = 0;
  bool driven = false;   // a part drives it from outside
  std::string function;  // "PWM 50/255", "servo 1500 us", "I2C SDA1", "" ...
};

class BoardView {
 public:
  explicit BoardView(Board& board) : board_(board) {}

  std::vector<HeaderLineState> header() const;
  // The tick now, without catching the board up.
  uint32_t tick() const { return board_.timer().tick_at(board_.system().now_us()); }
  std::vector<CommandRecord> commands_since(uint64_t first_seq, size_t max_count) const {
    return board_.record().commands_since(first_seq, max_count);
  }
  int add_level_listener(ListenersFront::LevelListener listener) {
    return board_.listeners().add_level_listener(std::move(listener));
  }
  void remove_level_listener(int id) { board_.listeners().remove_level_listener(id); }

 private:
  Board& board_;
};

}  // namespace pigd::sim
