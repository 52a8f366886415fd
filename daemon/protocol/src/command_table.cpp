#include "command_table.hpp"

#include "command_permissions.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pigd/wire_errors.hpp"

namespace pigd {

uint32_t CommandCall::ext_u32(size_t index) const {
  uint8_t bytes[4] = {0, 0, 0, 0};
  const size_t from = index * 4;
  if (ext.size() > from) std::memcpy(bytes, ext.data() + from, std::min<size_t>(ext.size() - from, 4));
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void CommandTable::add(uint32_t cmd, CommandHandler handler, bool answer_first) {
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

int32_t dispatch_command(CommandCall& call) {
  const CommandTable::Entry* entry = command_table().find(call.cmd);
  if (!entry) return int32_t(wire::kUnknownCommand);
  const int32_t refusal = permission_refusal(call);
  return refusal != 0 ? refusal : entry->handler(call);
}

}  // namespace pigd
