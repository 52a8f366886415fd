// A stored script as the daemon compiles it: a list of instructions, each a
// socket command (its number) or one of the script-only opcodes, with up to
// three operands. Jump targets are already instruction indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pigd {
namespace script {

// The script-only opcodes, numbered as the daemon numbers them.
enum Opcode : uint32_t {
  kAdd = 800, kAnd, kCall, kCmdr, kCmdw, kCmp, kDcr, kDcra, kDiv, kHalt, kInr, kInra,
  kJm, kJmp, kJnz, kJp, kJz, kTag, kLd, kLda, kLdab, kMlt, kMod, kNop, kOr, kPop, kPopa,
  kPush, kPusha, kRet, kRl, kRla, kRr, kRra, kSta, kStab, kSub, kSys, kWait, kX, kXa, kXor,
  kEvtwt,
};

// The limits of one script.
constexpr unsigned kParams = 10;
constexpr unsigned kVariables = 150;
constexpr unsigned kTags = 50;
constexpr unsigned kStackDepth = 256;
constexpr unsigned kBufferBytes = 65536;

// A value written in the script: a number, a variable vN or a parameter pN.
struct Operand {
  enum Kind : uint8_t { kNone, kNumber, kVariable, kParameter };
  Kind kind = kNone;
  int32_t value = 0;  // the number, or the register's index
};

struct Instruction {
  uint32_t opcode = 0;  // a socket command number, or an Opcode
  Operand a, b, c;      // c only for a command's third value (its extension)
  std::string name;     // SYS's script name
};

using Program = std::vector<Instruction>;

}  // namespace script
}  // namespace pigd
