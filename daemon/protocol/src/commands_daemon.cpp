// The daemon's own odds and ends: HELP, the delays MICS and MILS, pad
// strengths, the internals word and the stock custom functions CF1 and CF2.
#include <algorithm>

#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

// The usage text goes only to the daemon's FIFO interface and to pigs.
int32_t help(CommandCall&) { return 0; }

int32_t mics(CommandCall& c) {
  if (c.p1 > 1000000) return wire::kBadMicsDelay;
  c.backend.system().sleep_for(c.p1);
  return 0;
}

int32_t mils(CommandCall& c) {
  if (c.p1 > 60000) return wire::kBadMilsDelay;
  c.backend.system().sleep_for(uint64_t(c.p1) * 1000);
  return 0;
}

int32_t pads(CommandCall& c) { return c.backend.system().set_pad_strength(c.p1, c.p2); }
int32_t padg(CommandCall& c) { return c.backend.system().pad_strength(c.p1); }
int32_t cgi(CommandCall& c) { return int32_t(c.backend.system().internals()); }

int32_t csi(CommandCall& c) {
  c.backend.system().set_internals(c.p1);
  return 0;
}

// The stock CF1: the largest of its two numbers and its bytes.
int32_t cf1(CommandCall& c) {
  uint32_t largest = std::max(c.p1, c.p2);
  for (uint8_t byte : c.ext) largest = std::max<uint32_t>(largest, byte);
  return int32_t(largest);
}

// The stock CF2: its bytes back in reverse order, at most p2 of them.
int32_t cf2(CommandCall& c) {
  const size_t count = std::min<size_t>({c.ext.size(), c.p2, wire::kMaxExtension});
  c.reply.assign(c.ext.rbegin() + long(c.ext.size() - count), c.ext.rend());
  return int32_t(count);
}

}  // namespace

void register_daemon_commands(CommandTable& table) {
  table.add(wire::kHelp, help);
  table.add(wire::kMics, mics);
  table.add(wire::kMils, mils);
  table.add(wire::kPads, pads);
  table.add(wire::kPadg, padg);
  table.add(wire::kCgi, cgi);
  table.add(wire::kCsi, csi);
  table.add(wire::kCf1, cf1);
  table.add(wire::kCf2, cf2);
}

}  // namespace pigd
