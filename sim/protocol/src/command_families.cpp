// The command families the session serves: one registration a family.
#include "command_table.hpp"

namespace pigsim {

// Each family defines its own function, so a new family needs a declaration here and a call in
// command_table().
void register_gpio_commands(CommandTable& table);
void register_notify_commands(CommandTable& table);
void register_i2c_commands(CommandTable& table);
void register_system_commands(CommandTable& table);
void register_event_commands(CommandTable& table);
void register_daemon_commands(CommandTable& table);
void register_file_commands(CommandTable& table);

const CommandTable& command_table() {
  // Built on the first call; the language makes concurrent first callers wait for it, and the
  // table is const from then on.
  static const CommandTable table = [] {
    CommandTable built;
    register_gpio_commands(built);
    register_notify_commands(built);
    register_i2c_commands(built);
    register_system_commands(built);
    register_event_commands(built);
    register_daemon_commands(built);
    register_file_commands(built);
    return built;
  }();
  return table;
}

}  // namespace pigsim
