#include "sim_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace hibtest {

namespace {

struct Simulator {
  // Never destroyed: the client library may still talk to the board while
  // static objects are destroyed at exit.
  pigd::sim::Board* board = new pigd::sim::Board;
  pigd::Server* server = new pigd::Server(*board, "127.0.0.1", 0);

  Simulator() {
    if (!server->ok()) {
      std::fprintf(stderr, "sim_fixture: cannot start the simulator: %s\n", server->error().c_str());
      std::abort();
    }
    setenv("PIGPIO_ADDR", "127.0.0.1", 1);
    setenv("PIGPIO_PORT", std::to_string(server->port()).c_str(), 1);
  }
};

Simulator& simulator() {
  static Simulator* instance = [] {
    auto* created = new Simulator;
    // At exit the server stops and joins its threads, after the static objects
    // made later (the library's hardware object) are gone; the board stays.
    std::atexit([] { simulator().server->stop(); });
    return created;
  }();
  return *instance;
}

}  // namespace

pigd::sim::Board& board() { return *simulator().board; }
pigd::Server& server() { return *simulator().server; }
uint16_t server_port() { return simulator().server->port(); }

void reset_board() {
  board().system().reset();
  // The permitted lines are a daemon setting a reset keeps; a test starts
  // from the default ones.
  board().system().use_default_user_mask();
  board().notify().wait_reports_delivered(5.0);
  // Gives the client library's callback thread time to take in the reset's
  // reports before the test registers callbacks (its list has no lock).
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool wait_until(std::function<bool()> pred, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace hibtest
