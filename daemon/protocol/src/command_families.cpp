// The command families the session serves: one registration a family.
#include "command_table.hpp"

namespace pigd {

// Each function is defined in its family's own file. A family declared and called here but not
// defined fails at link time instead of leaving its commands unknown.
void register_gpio_commands(CommandTable& table);
void register_notify_commands(CommandTable& table);
void register_i2c_commands(CommandTable& table);
void register_i2c_zip_commands(CommandTable& table);
void register_bb_i2c_commands(CommandTable& table);
void register_system_commands(CommandTable& table);
void register_script_commands(CommandTable& table);
void register_spi_commands(CommandTable& table);
void register_serial_commands(CommandTable& table);
void register_wave_commands(CommandTable& table);
void register_serial_read_commands(CommandTable& table);
void register_pwm_commands(CommandTable& table);
void register_event_commands(CommandTable& table);
void register_daemon_commands(CommandTable& table);
void register_file_commands(CommandTable& table);

const CommandTable& command_table() {
  // Built on the first call, and the language makes other threads wait until that is finished.
  // After that the table is const, so lookups need no lock.
  static const CommandTable table = [] {
    CommandTable built;
    // The order of these calls does not matter, because no two families may claim the same number:
    // CommandTable::add aborts on the second claim.
    register_gpio_commands(built);
    register_notify_commands(built);
    register_i2c_commands(built);
    register_i2c_zip_commands(built);
    register_bb_i2c_commands(built);
    register_system_commands(built);
    register_script_commands(built);
    register_spi_commands(built);
    register_serial_commands(built);
    register_wave_commands(built);
    register_serial_read_commands(built);
    register_pwm_commands(built);
    register_event_commands(built);
    register_daemon_commands(built);
    register_file_commands(built);
    return built;
  }();
  return table;
}

}  // namespace pigd
