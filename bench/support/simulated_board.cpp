/*
 * Creates one board per process and publishes its address through the environment, so the first
 * call must precede the client's connect.
 */
#include "simulated_board.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace hibbench {

namespace {

SimulatedBoard* start(const char* program) {
  auto* simulated = new SimulatedBoard;
  if (!simulated->server.ok()) {
    std::fprintf(stderr, "%s: cannot start the simulated board: %s\n", program, simulated->server.error().c_str());
    std::exit(1);
  }
  setenv("PIGPIO_ADDR", "127.0.0.1", 1);
  // The server was asked for port 0, so the real number is read back from it.
  setenv("PIGPIO_PORT", std::to_string(simulated->server.port()).c_str(), 1);
  return simulated;
}

}  // namespace

SimulatedBoard& simulated_board(const char* program) {
  // Initialised once even if threads race here; later calls ignore `program`.
  static SimulatedBoard* const instance = start(program);
  return *instance;
}

}  // namespace hibbench
