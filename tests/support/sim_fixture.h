// Test support: the process-wide simulated board every test talks to, plus
// helpers for waiting, capturing output, running programs and speaking the
// daemon's protocol by hand.
#pragma once

#include <cstdint>
#include <functional>

#include "capture_stdout.h"
#include "pigsim/board.hpp"
#include "pigd/server.hpp"
#include "raw_client.h"
#include "run_process.h"

namespace hibtest {

// The in-process board and its server on 127.0.0.1 (a free port), started on
// the first call, which also sets PIGPIO_ADDR and PIGPIO_PORT so that the
// client library's pigpio_start(NULL, NULL) finds it. Call it in SetUp before
// any library call. Both live until the process exits.
pigd::sim::Board& board();
pigd::Server& server();
uint16_t server_port();

// board().reset() and the default permitted lines, then waits until the reports it caused have been handed to
// the connections (and a little longer, for the client library to read
// them), so a test starts from power-on levels with nothing in flight.
void reset_board();

// Polls `pred` every millisecond until it holds or the timeout passes.
bool wait_until(std::function<bool()> pred, double timeout_s = 5.0);

}  // namespace hibtest
