// Board descriptions: which devices sit where on the simulated board.
//
// One entry per line; '#' starts a comment; words in double quotes may hold
// blanks (see text_format.hpp).
//
//   KIND NAME ARGS...      places a device: KIND is a model ("dial", "lcd", ...;
//                          see device_kinds()), NAME is how scripts and keys
//                          refer to it, ARGS are the model's own (its header
//                          documents them), e.g.
//                            dial    A       17 27 22
//                            lcd     display 1 39 16x2
//   tick START             the daemon's tick reads START now (decimal or 0x..),
//                          e.g. "tick 0xFFFF0000" to see it wrap soon
//   revision REV           the hardware revision the board reports; it also
//                          picks the lines clients may change (the daemon's
//                          default for that board, e.g. 2-27 on a 3B)
//   permit LINE...         lets clients change these lines too
//   permit-mask MASK       the lines clients may change (bit n = line n),
//                          replacing the default, as the daemon's -x does
//   pull LINE... up|down|off
//                          the lines' pulls when the program starts, as an
//                          earlier program may have left them (power-on:
//                          up on 0-8, 34-36 and 46-53, none on 28-29, down
//                          on the others)
//   i2c-buses BUS...       the I2C buses that exist (default: 1)
//   i2c-timing on|off      whether I2C writes take the 100 kHz bus's time
//
// A NAME starts with a letter and holds letters, digits, '_', '-' and '.'; it
// is unique on the board and is none of the script's own words (at, end,
// quit, print, status, wait-output, wait-watch, wait-command). Errors name
// the line:
// "FILE:LINE: message".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

// The devices of a board description, by name, in the order of their lines.
class DeviceSet {
 public:
  struct Entry {
    std::string name;
    std::string kind;
    unsigned line = 0;
    std::unique_ptr<Device> device;
  };

  void add(Entry entry);
  const Entry* find(const std::string& name) const;
  const std::vector<Entry>& entries() const { return entries_; }
  // "A, B, display", or "none".
  std::string names() const;

 private:
  std::vector<Entry> entries_;
};

// Applies a board description to `board`, adding its devices to `devices`.
// `source` names the text in messages. On a bad line returns false with
// `error` "SOURCE:LINE: message"; what came before it has been applied.
bool load_board(Board& board, const std::string& text, const std::string& source, DeviceSet& devices,
                std::string& error);
bool load_board_file(Board& board, const std::string& path, DeviceSet& devices, std::string& error);

}  // namespace pigd::sim
