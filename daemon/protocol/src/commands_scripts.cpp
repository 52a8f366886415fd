// Stored scripts: PROC compiles and stores, PROCR runs (PROCU only sets the
// parameters), PROCS stops, PROCD deletes, PROCP reports the state and the
// parameters. The scripts are the backend's (scripts/script_store.hpp). PARSE
// is not here: the daemon's dispatcher has no PARSE, it answers "unknown
// command".
#include <algorithm>
#include <string_view>

#include "command_table.hpp"
#include "scripts/script_store.hpp"

namespace pigd {

namespace {

using script::ScriptStore;

int32_t proc(CommandCall& c) {
  // The text ends at the first NUL, as the daemon reads it.
  const auto end = std::find(c.ext.begin(), c.ext.end(), uint8_t(0));
  const std::string_view text(reinterpret_cast<const char*>(c.ext.data()), size_t(end - c.ext.begin()));
  return ScriptStore::of(c.backend).store(text);
}

int32_t procd(CommandCall& c) { return ScriptStore::of(c.backend).remove(c.p1); }
int32_t procr(CommandCall& c) { return ScriptStore::of(c.backend).run(c.p1, c.ext, false); }
int32_t procu(CommandCall& c) { return ScriptStore::of(c.backend).run(c.p1, c.ext, true); }
int32_t procs(CommandCall& c) { return ScriptStore::of(c.backend).stop(c.p1); }
int32_t procp(CommandCall& c) { return ScriptStore::of(c.backend).status(c.p1, c.reply); }

}  // namespace

void register_script_commands(CommandTable& table) {
  table.add(wire::kProc, proc);
  table.add(wire::kProcd, procd);
  table.add(wire::kProcr, procr);
  table.add(wire::kProcu, procu);
  table.add(wire::kProcs, procs);
  table.add(wire::kProcp, procp);
}

}  // namespace pigd
