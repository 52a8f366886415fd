// The I2C bus through the daemon's handles.
#include "command_table.hpp"

namespace pigsim {

namespace {

int32_t i2co(CommandCall& c) { return c.board.i2c_open(c.p1, c.p2, c.ext_u32()); }
int32_t i2cc(CommandCall& c) { return c.board.i2c_close(c.p1); }
int32_t i2cwd(CommandCall& c) { return c.board.i2c_write_device(c.p1, c.ext.data(), c.ext.size()); }

}  // namespace

void register_i2c_commands(CommandTable& table) {
  table.add(wire::kI2co, i2co);
  table.add(wire::kI2cc, i2cc);
  table.add(wire::kI2cwd, i2cwd);
}

}  // namespace pigsim
