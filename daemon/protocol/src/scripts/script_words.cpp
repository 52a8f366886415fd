/*
 * Maps a command's name, in upper or lower case, to its opcode and to the shape that tells the
 * parser which operands to read. One table holds both the socket commands, under their wire
 * numbers, and the script-only opcodes, so the parser needs no separate path to look either up. A
 * name that is not in the table cannot be used in a script: find_word returns null and the parser
 * reports a bad command. Adding a word to the language therefore starts with an entry here, whose
 * shape has to match what the command expects.
 */
#include "script_words.hpp"

#include <cctype>
#include <string>

#include "pigd/wire_commands.hpp"
#include "script_program.hpp"

namespace pigd {
namespace script {

namespace {

// Pairs a spelling with what it stands for. Long and short names are separate entries with equal
// words, such as WRITE and W, so a change to one must be made to the other as well. Names have to
// be in upper case, because find_word raises only the script's word before it compares.
struct NamedWord {
  const char* name;
  Word word;
};

using S = Shape;

// Every command the daemon allows in scripts; the others (files, most I2C
// and SPI transfers, serial open/read/write, waves built from data, SHELL,
// the script commands themselves, HELP) are missing on purpose.
constexpr NamedWord kWords[] = {
    {"MODES", {wire::kModes, S::kCommandMode}}, {"M", {wire::kModes, S::kCommandMode}},
    {"MODEG", {wire::kModeg, S::kCommand1}},    {"MG", {wire::kModeg, S::kCommand1}},
    {"PUD", {wire::kPud, S::kCommandPull}},
    {"READ", {wire::kRead, S::kCommand1}},      {"R", {wire::kRead, S::kCommand1}},
    {"WRITE", {wire::kWrite, S::kCommand2}},    {"W", {wire::kWrite, S::kCommand2}},
    {"PWM", {wire::kPwm, S::kCommand2}},        {"P", {wire::kPwm, S::kCommand2}},
    {"PRS", {wire::kPrs, S::kCommand2}},        {"PFS", {wire::kPfs, S::kCommand2}},
    {"SERVO", {wire::kServo, S::kCommand2}},    {"S", {wire::kServo, S::kCommand2}},
    {"WDOG", {wire::kWdog, S::kCommand2}},
    {"BR1", {wire::kBr1, S::kNone}},            {"BR2", {wire::kBr2, S::kNone}},
    {"BC1", {wire::kBc1, S::kCommand1}},        {"BC2", {wire::kBc2, S::kCommand1}},
    {"BS1", {wire::kBs1, S::kCommand1}},        {"BS2", {wire::kBs2, S::kCommand1}},
    {"TICK", {wire::kTick, S::kNone}},          {"T", {wire::kTick, S::kNone}},
    {"HWVER", {wire::kHwver, S::kNone}},
    {"NO", {wire::kNo, S::kNone}},              {"NB", {wire::kNb, S::kCommand2Any}},
    {"NP", {wire::kNp, S::kCommand1}},          {"NC", {wire::kNc, S::kCommand1}},
    {"PRG", {wire::kPrg, S::kCommand1}},        {"PFG", {wire::kPfg, S::kCommand1}},
    {"PRRG", {wire::kPrrg, S::kCommand1}},      {"PIGPV", {wire::kPigpv, S::kNone}},
    {"WVCLR", {wire::kWvclr, S::kNone}},        {"WVBSY", {wire::kWvbsy, S::kNone}},
    {"WVHLT", {wire::kWvhlt, S::kNone}},        {"WVSM", {wire::kWvsm, S::kCommand1}},
    {"WVSP", {wire::kWvsp, S::kCommand1}},      {"WVSC", {wire::kWvsc, S::kCommand1}},
    {"TRIG", {wire::kTrig, S::kCommand3}},
    {"SLRO", {wire::kSlro, S::kCommand3}},      {"SLRC", {wire::kSlrc, S::kCommand1}},
    {"MICS", {wire::kMics, S::kCommand1}},      {"MILS", {wire::kMils, S::kCommand1}},
    {"WVCRE", {wire::kWvcre, S::kNone}},        {"WVDEL", {wire::kWvdel, S::kCommand1}},
    {"WVTX", {wire::kWvtx, S::kCommand1}},      {"WVTXR", {wire::kWvtxr, S::kCommand1}},
    {"WVNEW", {wire::kWvnew, S::kNone}},
    {"I2CO", {wire::kI2co, S::kCommand3}},      {"I2CC", {wire::kI2cc, S::kCommand1}},
    {"I2CWQ", {wire::kI2cwq, S::kCommand2}},    {"I2CRS", {wire::kI2crs, S::kCommand1}},
    {"I2CWS", {wire::kI2cws, S::kCommand2}},    {"I2CRB", {wire::kI2crb, S::kCommand2}},
    {"I2CWB", {wire::kI2cwb, S::kCommand3}},    {"I2CRW", {wire::kI2crw, S::kCommand2}},
    {"I2CWW", {wire::kI2cww, S::kCommand3}},    {"I2CPC", {wire::kI2cpc, S::kCommand3}},
    {"SPIO", {wire::kSpio, S::kCommand3}},      {"SPIC", {wire::kSpic, S::kCommand1}},
    {"SERC", {wire::kSerc, S::kCommand1}},      {"SERRB", {wire::kSerrb, S::kCommand1}},
    {"SERWB", {wire::kSerwb, S::kCommand2}},    {"SERDA", {wire::kSerda, S::kCommand1}},
    {"GDC", {wire::kGdc, S::kCommand1}},        {"GPW", {wire::kGpw, S::kCommand1}},
    {"HC", {wire::kHc, S::kCommand2}},          {"HP", {wire::kHp, S::kCommand3}},
    {"BI2CC", {wire::kBi2cc, S::kCommand1}},    {"BI2CO", {wire::kBi2co, S::kCommand3}},
    {"SLRI", {wire::kSlri, S::kCommand2}},
    {"CGI", {wire::kCgi, S::kNone}},            {"CSI", {wire::kCsi, S::kCommand1}},
    {"FG", {wire::kFg, S::kCommand2}},          {"FN", {wire::kFn, S::kCommand3}},
    {"WVTXM", {wire::kWvtxm, S::kCommand2}},    {"WVTAT", {wire::kWvtat, S::kNone}},
    {"PADS", {wire::kPads, S::kCommand2}},      {"PADG", {wire::kPadg, S::kCommand1}},
    {"FC", {wire::kFc, S::kCommand1}},          {"FS", {wire::kFs, S::kCommandSeek}},
    {"BSPIC", {wire::kBspic, S::kCommand1}},
    {"EVM", {wire::kEvm, S::kCommand2}},        {"EVT", {wire::kEvt, S::kCommand1}},
    {"WVCAP", {wire::kWvcap, S::kCommand1}},

    {"ADD", {kAdd, S::kValue}},        {"AND", {kAnd, S::kValue}},
    {"CALL", {kCall, S::kTag}},        {"CMDR", {kCmdr, S::kValue}},
    {"CMDW", {kCmdw, S::kValue}},      {"CMP", {kCmp, S::kValue}},
    {"DCR", {kDcr, S::kRegister}},     {"DCRA", {kDcra, S::kNone}},
    {"DIV", {kDiv, S::kValue}},        {"HALT", {kHalt, S::kNone}},
    {"INR", {kInr, S::kRegister}},     {"INRA", {kInra, S::kNone}},
    {"JM", {kJm, S::kTag}},            {"JMP", {kJmp, S::kTag}},
    {"JNZ", {kJnz, S::kTag}},          {"JP", {kJp, S::kTag}},
    {"JZ", {kJz, S::kTag}},            {"TAG", {kTag, S::kTag}},
    {"LD", {kLd, S::kRegisterValue}},  {"LDA", {kLda, S::kValue}},
    {"LDAB", {kLdab, S::kValue}},      {"MLT", {kMlt, S::kValue}},
    {"MOD", {kMod, S::kValue}},        {"NOP", {kNop, S::kNone}},
    {"OR", {kOr, S::kValue}},          {"POP", {kPop, S::kRegister}},
    {"POPA", {kPopa, S::kNone}},       {"PUSH", {kPush, S::kRegister}},
    {"PUSHA", {kPusha, S::kNone}},     {"RET", {kRet, S::kNone}},
    {"RL", {kRl, S::kRegisterValue}},  {"RLA", {kRla, S::kValue}},
    {"RR", {kRr, S::kRegisterValue}},  {"RRA", {kRra, S::kValue}},
    {"STA", {kSta, S::kRegister}},     {"STAB", {kStab, S::kValue}},
    {"SUB", {kSub, S::kValue}},        {"SYS", {kSys, S::kName}},
    {"WAIT", {kWait, S::kValue}},      {"X", {kX, S::kRegisterRegister}},
    {"XA", {kXa, S::kRegister}},       {"XOR", {kXor, S::kValue}},
    {"EVTWT", {kEvtwt, S::kValue}},
};

}  // namespace

// Returns a pointer into the constant table, so it stays valid for the whole program and the
// caller must not free it. For "w 4 1" the parser passes "w", which matches the entry "W" and
// yields wire::kWrite with kCommand2; that shape then makes the parser take 4 and 1 as two values
// that are not negative.
const Word* find_word(std::string_view name) {
  // Works on a copy, since the view refers to the caller's script text, which must stay unchanged:
  // a SYS name, for one, is taken from it in its own case.
  std::string upper(name);
  // The cast is needed because toupper is undefined for a negative char, which a byte of 0x80 or
  // more is where char is signed.
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  // A linear search that compares whole names, so "R" does not match "READ" and "READX" matches
  // nothing. If a name were entered twice, the earlier entry would win. The cost falls on parsing
  // alone, as a compiled program holds opcodes and no longer needs the names.
  for (const NamedWord& entry : kWords)
    if (upper == entry.name) return &entry.word;
  // Null is an ordinary result, also for an empty name, and callers have to test for it before
  // they use the word.
  return nullptr;
}

}  // namespace script
}  // namespace pigd
