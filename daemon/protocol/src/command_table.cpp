/*
 * Holds the handlers in an array indexed by command number and runs commands through it. Families
 * fill it with add(); dispatch_command() then looks up the entry, tests permission and calls the
 * handler.
 */
#include "command_table.hpp"

#include "command_permissions.hpp"

#include <cstdio>
#include <cstdlib>

#include "pigd/wire_errors.hpp"
#include "pigd/wire_extension.hpp"

namespace pigd {

uint32_t CommandCall::ext_u32(size_t index) const { return wire::ExtensionReader(ext).u32(index); }

void CommandTable::add(uint32_t cmd, CommandHandler handler, bool answer_first) {
  // The range test comes first because the next one indexes the array. A null handler is refused
  // too, since find() reads null as "not served".
  if (cmd >= entries_.size() || entries_[cmd].handler || !handler) {
    std::fprintf(stderr, "command table: command %u registered twice or out of range\n", cmd);
    std::abort();
  }
  entries_[cmd] = {handler, answer_first};
}

const CommandTable::Entry* CommandTable::find(uint32_t cmd) const {
  if (cmd >= entries_.size() || !entries_[cmd].handler) return nullptr;
  return &entries_[cmd];
}

int32_t dispatch_command(CommandCall& call) { return dispatch_command(call, command_table().find(call.cmd)); }

int32_t dispatch_command(CommandCall& call, const CommandTable::Entry* entry) {
  if (!entry) return int32_t(wire::kUnknownCommand);
  const int32_t refusal = permission_refusal(call);
  // A refused command never reaches its handler, so it changes nothing.
  return refusal != 0 ? refusal : entry->handler(call);
}

}  // namespace pigd
