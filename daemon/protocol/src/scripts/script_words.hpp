// The words a stored script may use: the socket commands allowed in scripts
// (with the short aliases) and the script-only opcodes, each with the shape
// of its operands. Words are matched without regard to case.
#pragma once

#include <cstdint>
#include <string_view>

namespace pigd {
namespace script {

enum class Shape : uint8_t {
  kNone,              // DCRA, HALT, ... and commands without parameters
  kValue,             // ADD x: a number, vN or pN
  kRegister,          // INR r: vN, pN, or a number below 150 (vN)
  kRegisterValue,     // LD r x
  kRegisterRegister,  // X r r
  kTag,               // JMP L: a plain number
  kName,              // SYS name
  kCommand1,          // one parameter, not negative
  kCommand2,          // two parameters, not negative
  kCommand2Any,       // NB: the second may be negative
  kCommand3,          // three, the third sent as the 4-byte extension
  kCommandSeek,       // FS: handle, any offset, a plain number as origin
  kCommandMode,       // MODES: gpio and a mode letter (R W 0-5)
  kCommandPull,       // PUD: gpio and a pull letter (O D U)
};

struct Word {
  uint32_t opcode;
  Shape shape;
};

// The word `name` means, or null when scripts may not use it (unknown, or a
// command the daemon does not allow in scripts).
const Word* find_word(std::string_view name);

}  // namespace script
}  // namespace pigd
