// The daemon commands the simulated board has recorded, read back in the
// forms the device suites compare: {cmd, p1, p2} triples, the records of one
// command, the levels written to a line.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "pigsim/board.hpp"
#include "pigd/wire_commands.hpp"

namespace hibtest {

// The daemon's command numbers, as the suites name them (cmd::kModes, ...).
namespace cmd = pigd::wire;

struct Sent {
  uint32_t cmd, p1, p2;
  bool operator==(const Sent& other) const { return cmd == other.cmd && p1 == other.p1 && p2 == other.p2; }
};
std::ostream& operator<<(std::ostream& out, const Sent& sent);

// Every command since the record was last cleared, in order.
std::vector<Sent> sent();
// The same, with the parameters of every `command` left out (as 0, 0): for
// one whose parameters vary from run to run, such as NB's handle and mask.
std::vector<Sent> sent_without_parameters_of(uint32_t command);

// The records of one command since the record was last cleared.
std::vector<pigd::CommandRecord> commands_of(uint32_t command);

// The levels written to a line since the record was last cleared.
std::vector<uint32_t> writes_to(unsigned gpio);

// Whether some connection has asked for the line's reports.
bool watched(unsigned gpio);

}  // namespace hibtest
