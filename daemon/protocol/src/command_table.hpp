// The session's commands: one handler a command number, filled in by the
// command families (one file each, commands_*.cpp), each of which registers
// its commands in a function listed in command_families.cpp.
//
// To add a family: a new commands_NAME.cpp with
//   void register_NAME_commands(CommandTable& table) { table.add(wire::kX, handle_x); ... }
// and one line for it in command_families.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pigd/daemon_backend.hpp"
#include "pigd/session.hpp"
#include "pigd/wire_commands.hpp"

namespace pigd {

// One received command, as its handler sees it.
struct CommandCall {
  Session& session;
  DaemonBackend& backend;
  uint32_t cmd, p1, p2;
  const std::vector<uint8_t>& ext;
  // Bytes the answer carries after its header; sent only when the result is
  // positive (the daemon's commands that return data give their count).
  std::vector<uint8_t> reply;

  // The u32 at `index` of the extension (TRIG's level, I2CO's flags, ...):
  // little-endian; bytes the client did not send count as 0.
  uint32_t ext_u32(size_t index = 0) const;
};

using CommandHandler = int32_t (*)(CommandCall& call);

class CommandTable {
 public:
  struct Entry {
    CommandHandler handler = nullptr;
    // The handler opens something that sends on the connection (NOIB): its
    // answer must go out before anything the new handle sends.
    bool answer_first = false;
  };

  // Registers the handler of `cmd`; a number registered twice is a mistake
  // in the families and stops the program at start-up.
  void add(uint32_t cmd, CommandHandler handler, bool answer_first = false);
  // The entry of `cmd`, or null when the simulator does not serve it.
  const Entry* find(uint32_t cmd) const;

 private:
  std::array<Entry, wire::kCommandCount> entries_{};
};

// The table of every family, built once.
const CommandTable& command_table();

// Runs one command as the daemon's dispatcher does: "unknown command" for a
// number no family serves, else the permission test (command_permissions.hpp)
// and then the handler. The socket's commands and the stored scripts'
// commands both come through here, so checks made for every command belong
// here too.
int32_t dispatch_command(CommandCall& call);
// The same with the entry of call.cmd already found (null for none), for a
// caller that needed it before the command ran.
int32_t dispatch_command(CommandCall& call, const CommandTable::Entry* entry);

}  // namespace pigd
