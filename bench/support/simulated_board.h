// The simulated board a benchmark runs against: an in-process pigd::sim::Board
// with its server on a free loopback port.
#pragma once

#include "pigsim/board.hpp"
#include "pigd/server.hpp"

namespace hibbench {

struct SimulatedBoard {
  pigd::sim::Board board;
  pigd::Server server{board, "127.0.0.1", 0};
};

// Starts the board on the first call and sets PIGPIO_ADDR and PIGPIO_PORT so
// that the client library's pigpio_start(NULL, NULL) finds it; later calls
// return the same board. When the server cannot start, says so on standard
// error under the name `program` and exits with status 1.
//
// The board is never destroyed: the library's hardware object stops its
// connection during static destruction, after main returns, and the server
// must still be there to answer it.
SimulatedBoard& simulated_board(const char* program);

}  // namespace hibbench
