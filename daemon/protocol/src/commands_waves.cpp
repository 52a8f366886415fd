// Waves: building the pending wave, creating, deleting, sending, chains,
// and the statistics.
#include <vector>

#include "command_table.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

int32_t wvclr(CommandCall& c) { return c.backend.waves().wave_clear(); }
int32_t wvnew(CommandCall& c) { return c.backend.waves().wave_new(); }

int32_t wvag(CommandCall& c) {
  // Twelve bytes a pulse; a remainder is ignored. Lines a client may not
  // change leave every pulse's masks, and the pulses are added all the same:
  // a successful add then says "some permitted".
  const uint32_t permitted = uint32_t(c.backend.system().user_mask());
  uint32_t removed = 0;
  std::vector<WavePulse> pulses(c.ext.size() / 12);
  for (size_t i = 0; i < pulses.size(); ++i) {
    const uint32_t on = c.ext_u32(3 * i), off = c.ext_u32(3 * i + 1);
    removed |= (on | off) & ~permitted;
    pulses[i] = {on & permitted, off & permitted, c.ext_u32(3 * i + 2)};
  }
  const int result = c.backend.waves().wave_add_generic(pulses);
  return result >= 0 && removed ? int32_t(wire::kSomePermitted) : result;
}

int32_t wvas(CommandCall& c) {
  const size_t header = 12;  // data bits, stop half-bits, offset
  const size_t count = c.ext.size() > header ? c.ext.size() - header : 0;
  return c.backend.waves().wave_add_serial(c.p1, c.p2, c.ext_u32(0), c.ext_u32(1), c.ext_u32(2),
                                 count ? c.ext.data() + header : nullptr, count);
}

int32_t deprecated(CommandCall&) { return wire::kDeprecated; }
int32_t wvbsy(CommandCall& c) { return c.backend.waves().wave_busy(); }
int32_t wvhlt(CommandCall& c) { return c.backend.waves().wave_halt(); }
int32_t wvsm(CommandCall& c) { return c.backend.waves().wave_stat(kWaveMicros, c.p1); }
int32_t wvsp(CommandCall& c) { return c.backend.waves().wave_stat(kWavePulses, c.p1); }
int32_t wvsc(CommandCall& c) { return c.backend.waves().wave_stat(kWaveCbs, c.p1); }
int32_t wvcre(CommandCall& c) { return c.backend.waves().wave_create(); }

int32_t wvcap(CommandCall& c) {
  // The percentages for the control blocks, the bottom and the top mask
  // words: p1, p2 and an optional u32; with p2 0 and nothing more, p1 for both
  // of the first two (the clients' usual form).
  const int32_t cbs = int32_t(c.p1);
  if (c.ext.size() == 4) return c.backend.waves().wave_create_padded(cbs, int32_t(c.p2), int32_t(c.ext_u32()));
  if (!c.ext.empty()) return wire::kBadWaveId;
  return c.backend.waves().wave_create_padded(cbs, c.p2 ? int32_t(c.p2) : cbs, 0);
}

int32_t wvdel(CommandCall& c) { return c.backend.waves().wave_delete(c.p1); }
int32_t wvtx(CommandCall& c) { return c.backend.waves().wave_send(c.p1, 0); }
int32_t wvtxr(CommandCall& c) { return c.backend.waves().wave_send(c.p1, 1); }
int32_t wvtxm(CommandCall& c) { return c.backend.waves().wave_send(c.p1, c.p2); }
int32_t wvtat(CommandCall& c) { return c.backend.waves().wave_tx_at(); }
int32_t wvcha(CommandCall& c) { return c.backend.waves().wave_chain(c.ext.data(), c.ext.size()); }

}  // namespace

void register_wave_commands(CommandTable& table) {
  table.add(wire::kWvclr, wvclr);
  table.add(wire::kWvnew, wvnew);
  table.add(wire::kWvag, wvag);
  table.add(wire::kWvas, wvas);
  table.add(wire::kWvgo, deprecated);
  table.add(wire::kWvgor, deprecated);
  table.add(wire::kWvbsy, wvbsy);
  table.add(wire::kWvhlt, wvhlt);
  table.add(wire::kWvsm, wvsm);
  table.add(wire::kWvsp, wvsp);
  table.add(wire::kWvsc, wvsc);
  table.add(wire::kWvcre, wvcre);
  table.add(wire::kWvcap, wvcap);
  table.add(wire::kWvdel, wvdel);
  table.add(wire::kWvtx, wvtx);
  table.add(wire::kWvtxr, wvtxr);
  table.add(wire::kWvtxm, wvtxm);
  table.add(wire::kWvtat, wvtat);
  table.add(wire::kWvcha, wvcha);
}

}  // namespace pigd
