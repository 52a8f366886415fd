// Files inside the simulator's sandbox (FO, FC, FR, FW, FS, FL), and SHELL,
// which the simulator never runs.
#include <algorithm>
#include <string>

#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

// A text extension ends at its first NUL, as the daemon reads it.
std::string text_of(const std::vector<uint8_t>& ext) {
  std::string text(ext.begin(), ext.end());
  return text.substr(0, text.find('\0'));
}

int32_t fo(CommandCall& c) { return c.backend.files().open(c.p1, text_of(c.ext)); }
int32_t fc(CommandCall& c) { return c.backend.files().close(c.p1); }
int32_t fr(CommandCall& c) { return c.backend.files().read(c.p1, c.p2, c.reply); }
int32_t fw(CommandCall& c) { return c.backend.files().write(c.p1, c.ext.data(), c.ext.size()); }
int32_t fs(CommandCall& c) { return c.backend.files().seek(c.p1, int32_t(c.p2), c.ext_u32()); }
int32_t fl(CommandCall& c) { return c.backend.files().list(c.p1, text_of(c.ext), c.reply); }

// The daemon runs /opt/pigpio/cgi/NAME through the shell. The simulator runs
// nothing: a good name answers what the daemon answers when no such script
// is installed, the shell's "not found" (127) as a wait status.
int32_t shell(CommandCall& c) {
  const std::string name(c.ext.begin(), c.ext.begin() + long(std::min<size_t>(c.p1, c.ext.size())));
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                    ch == '-';
    if (!ok) return wire::kBadScriptName;
  }
  return 127 << 8;
}

}  // namespace

void register_file_commands(CommandTable& table) {
  table.add(wire::kFo, fo);
  table.add(wire::kFc, fc);
  table.add(wire::kFr, fr);
  table.add(wire::kFw, fw);
  table.add(wire::kFs, fs);
  table.add(wire::kFl, fl);
  table.add(wire::kShell, shell);
}

}  // namespace pigd
