// SPI through the daemon's handles, and bit-banged SPI on any lines.
#include <algorithm>
#include <vector>

#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

// The daemon's working buffer: longer counts are cut to it.
constexpr size_t kBuffer = 65535;

int32_t spio(CommandCall& c) { return c.backend.spi().spi_open(c.p1, c.p2, c.ext_u32()); }
int32_t spic(CommandCall& c) { return c.backend.spi().spi_close(c.p1); }

// Only clocks bytes in, so there is no send buffer. p2 is the count, cut to the buffer: 70000 asks
// for 65535. The reply is filled only on a positive result, so an error code goes back without
// data.
int32_t spir(CommandCall& c) {
  std::vector<uint8_t> received;
  const int32_t result = c.backend.spi().spi_transfer(c.p1, nullptr, std::min<size_t>(c.p2, kBuffer), &received);
  if (result > 0) c.reply = std::move(received);
  return result;
}

// The null receive pointer says that nothing read back is wanted; an extension longer than the
// buffer is sent only up to its first 65535 bytes.
int32_t spiw(CommandCall& c) {
  return c.backend.spi().spi_transfer(c.p1, c.ext.data(), std::min(c.ext.size(), kBuffer), nullptr);
}

// The extension sets both what is sent and the length of the transfer; p2 is not used here.
int32_t spix(CommandCall& c) {
  std::vector<uint8_t> received;
  const int32_t result = c.backend.spi().spi_transfer(c.p1, c.ext.data(), std::min(c.ext.size(), kBuffer), &received);
  if (result > 0) c.reply = std::move(received);
  return result;
}

// p1 and five consecutive 32-bit words of the extension are passed on in wire order, so their
// positions must not change.
int32_t bspio(CommandCall& c) {
  return c.backend.spi().bb_spi_open(c.p1, c.ext_u32(0), c.ext_u32(1), c.ext_u32(2), c.ext_u32(3), c.ext_u32(4));
}

int32_t bspic(CommandCall& c) { return c.backend.spi().bb_spi_close(c.p1); }

int32_t bspix(CommandCall& c) {
  std::vector<uint8_t> received;
  const int32_t result = c.backend.spi().bb_spi_transfer(c.p1, c.ext.data(), std::min(c.ext.size(), kBuffer), received);
  if (result > 0) c.reply = std::move(received);
  return result;
}

}  // namespace

void register_spi_commands(CommandTable& table) {
  table.add(wire::kSpio, spio);
  table.add(wire::kSpic, spic);
  table.add(wire::kSpir, spir);
  table.add(wire::kSpiw, spiw);
  table.add(wire::kSpix, spix);
  table.add(wire::kBspio, bspio);
  table.add(wire::kBspic, bspic);
  table.add(wire::kBspix, bspix);
}

}  // namespace pigd
