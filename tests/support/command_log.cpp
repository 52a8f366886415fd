/*
 * Reads the simulated board's command record in the forms tests compare. The functions that use
 * the record walk it afresh and return copies in recorded order, so a result stays fixed while
 * more commands arrive. The board comes from sim_fixture, which starts the simulator on first use.
 */
#include "command_log.h"

#include "sim_fixture.h"

namespace hibtest {

std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  return out << "{" << sent.cmd << ", " << sent.p1 << ", " << sent.p2 << "}";
}

std::vector<Sent> sent() {
  std::vector<Sent> all;
  for (const auto& record : board().record().commands()) all.push_back({record.cmd, record.p1, record.p2});
  return all;
}

std::vector<Sent> sent_without_parameters_of(uint32_t command) {
  std::vector<Sent> all = sent();
  for (Sent& one : all) {
    if (one.cmd == command) one.p1 = one.p2 = 0;
  }
  return all;
}

std::vector<pigd::CommandRecord> commands_of(uint32_t command) {
  std::vector<pigd::CommandRecord> found;
  for (const auto& record : board().record().commands())
    if (record.cmd == command) found.push_back(record);
  return found;
}

std::vector<uint32_t> writes_to(unsigned gpio) {
  std::vector<uint32_t> levels;
  for (const auto& record : board().record().commands())
    if (record.cmd == cmd::kWrite && record.p1 == gpio) levels.push_back(record.p2);
  return levels;
}

bool watched(unsigned gpio) { return (board().notify().watched_bits() & (1u << gpio)) != 0; }

}  // namespace hibtest
