// The live page of the simulated board (pigpiod-sim --web [ADDRESS:]PORT):
// the 40-pin header, every part of the board description with a control
// made from its kind's verbs, the parts' outputs, a logic view of the lines
// and the clients' commands, served over HTTP with a stream of server-sent
// events. Its actions need the token printed with its address; Host and
// Origin are checked, so other sites a browser opens cannot reach it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pigsim/board.hpp"
#include "pigsim/runner.hpp"

namespace pigd::sim {

// The page's token comes from this variable when it is set (letters, digits,
// '-' and '_', 16 to 128 of them), so a page kept open across restarts of the
// simulator still works; otherwise a fresh random one.
constexpr const char* kWebTokenVariable = "PIGPIOD_SIM_WEB_TOKEN";

// Serves the page of `board` at address:port (port 0: a free one) and writes
// "pigpiod-sim: web page at http://ADDRESS:PORT/?token=TOKEN" to standard
// error. Null with `error` when it cannot listen or the token variable is bad.
std::unique_ptr<RunCompanion> start_web_page(Board& board, const std::string& address, uint16_t port,
                                             std::string& error);

}  // namespace pigd::sim
