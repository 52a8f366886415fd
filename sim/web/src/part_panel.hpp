// The parts of the board description as the page shows them: what each is
// and which verbs it takes (from the part registry, so a new kind needs no
// page code), and what each shows now; and the page's actions on them,
// carried out as script lines and kept, so a session at the page can be
// saved as a script that replays it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "line_activity.hpp"
#include "pigsim/board_file.hpp"
#include "pigsim/script.hpp"

namespace pigd::sim {

class PartPanel {
 public:
  explicit PartPanel(const LineActivity& activity) : activity_(activity) {}

  // The run's devices, and the run that performs their verbs; until then,
  // and after `detach`, the board has no parts. `detach` waits for an action
  // in progress.
  void attach(const DeviceSet& devices, RunHost& host);
  void detach();

  // JSON: [{"name","kind","summary","arguments","verbs":[{"syntax","help"}],"lines":[..],"i2c":[..]}...]
  std::string description() const;
  // JSON of one part's state each, in the order of `description`.
  std::vector<std::string> states(uint32_t now_tick) const;

  struct Outcome {
    int status;           // HTTP status: 200, 400 (bad line), 403 (names a file), 404 (no such part),
                          // 409 (no run), 422 (failed)
    std::string message;  // what was done, or what is wrong
  };
  // One script line: NAME VERB ARGS... A page is not a script its user
  // wrote: a verb that names a file is refused, and one that only prints
  // to the terminal ("show") is answered with where the card shows it.
  Outcome perform(const std::string& line);
  // The picture of part `name` (a display) as PNG bytes in `png`: 200, or
  // 404 (no such part), 409 (no run), 400 (the part has no picture).
  Outcome picture(const std::string& name, std::string& png) const;
  // The actions so far as a script: "at TIME NAME VERB ARGS" lines.
  std::string session_script() const;

 private:
  std::string state_of(const DeviceSet::Entry& entry, uint32_t now_tick) const;

  const LineActivity& activity_;
  mutable std::mutex mutex_;  // held while a part is used
  const DeviceSet* devices_ = nullptr;
  RunHost* host_ = nullptr;
  std::vector<std::string> session_;
};

}  // namespace pigd::sim
