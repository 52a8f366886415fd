// Serial ports through the daemon's handles, and the BSC slave.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command_table.hpp"
#include "pigd/wire_extension.hpp"

namespace pigd {

namespace {

constexpr size_t kBuffer = 65535;
constexpr size_t kBscBuffer = 512;  // BSCX sends at most this much

int32_t sero(CommandCall& c) {
  // The daemon ends the extension with a NUL: the name is what comes before one.
  const auto nul = std::find(c.ext.begin(), c.ext.end(), uint8_t(0));
  return c.backend.serial().serial_open(std::string(c.ext.begin(), nul), c.p1, c.p2);
}

int32_t serc(CommandCall& c) { return c.backend.serial().serial_close(c.p1); }
int32_t serrb(CommandCall& c) { return c.backend.serial().serial_read_byte(c.p1); }
int32_t serwb(CommandCall& c) { return c.backend.serial().serial_write_byte(c.p1, c.p2); }
int32_t serda(CommandCall& c) { return c.backend.serial().serial_data_available(c.p1); }

int32_t serr(CommandCall& c) {
  std::vector<uint8_t> data;
  const int32_t result = c.backend.serial().serial_read(c.p1, std::min<size_t>(c.p2, kBuffer), data);
  if (result > 0) c.reply = std::move(data);
  return result;
}

int32_t serw(CommandCall& c) { return c.backend.serial().serial_write(c.p1, c.ext.data(), c.ext.size()); }

int32_t bscx(CommandCall& c) {
  uint32_t status = 0;
  std::vector<uint8_t> received;
  const int32_t result =
      c.backend.i2c().bsc_transfer(c.p1, c.ext.data(), std::min(c.ext.size(), kBscBuffer), status, received);
  // The status word, then what was received.
  c.reply = wire::ExtensionWriter().u32(status).bytes(received).take();
  return result;
}

}  // namespace

void register_serial_commands(CommandTable& table) {
  table.add(wire::kSero, sero);
  table.add(wire::kSerc, serc);
  table.add(wire::kSerrb, serrb);
  table.add(wire::kSerwb, serwb);
  table.add(wire::kSerr, serr);
  table.add(wire::kSerw, serw);
  table.add(wire::kSerda, serda);
  table.add(wire::kBscx, bscx);
}

}  // namespace pigd
