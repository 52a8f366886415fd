/*
 * Turns script text into a Program in two passes. The text is split into words once; step() then
 * looks up a command word, lets its shape decide how many words follow and how they are read, and
 * appends an instruction or records a tag. Jumps and calls are noted by instruction index and
 * patched after the last word, since a tag may stand after the jump that names it. Reading goes on
 * past an error, but the first code is kept and the program is emptied.
 */
#include "script_parser.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pigd/wire_errors.hpp"
#include "script_words.hpp"

namespace pigd {
namespace script {

namespace {

// The views point into `text`, so the caller's text must outlive them. The casts to unsigned char
// matter because isspace is undefined for negative char values.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// The whole word as a number; a word with anything after the number is not one.
std::optional<long long> number_of(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // strtoll needs a terminating NUL, which a view into the script text does not have.
  const std::string copy(word);
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(copy.c_str(), &end, 0);
  // With base 0, "010" is 8 and "0x10" is 16, while "08" stops at the 8 and is rejected.
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

// vN or pN, with N below the register file's size.
std::optional<Operand> register_of(std::string_view word) {
  if (word.size() < 2) return std::nullopt;
  const char letter = char(std::tolower(static_cast<unsigned char>(word[0])));
  if (letter != 'v' && letter != 'p') return std::nullopt;
  unsigned index = 0;
  for (size_t i = 1; i < word.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
    index = index * 10 + unsigned(word[i] - '0');
    // Testing inside the loop keeps the index below 150, so a long run of digits cannot overflow
    // it: "v150" goes 1, 15, 150 and fails here.
    if (index >= kVariables) return std::nullopt;
  }
  if (letter == 'p' && index >= kParams) return std::nullopt;
  return Operand{letter == 'v' ? Operand::kVariable : Operand::kParameter, int32_t(index)};
}

enum class Sign { kAny, kNotNegative };

// Reads a register or a number. The sign test sees the 64-bit number, before it is cut to 32 bits:
// 0xFFFFFFFF passes as not negative and is stored as -1. A register passes whatever it holds,
// since its value is known only at run time.
std::optional<Operand> value_of(std::string_view word, Sign sign) {
  if (auto reg = register_of(word)) return reg;
  const std::optional<long long> number = number_of(word);
  if (!number || (sign == Sign::kNotNegative && *number < 0)) return std::nullopt;
  return Operand{Operand::kNumber, int32_t(uint32_t(*number))};
}

// A register: vN, pN, or a plain number below 150 naming vN.
std::optional<Operand> target_of(std::string_view word) {
  // The same word reads differently by position: in "LD 5 7" the 5 becomes v5 here, while the 7 is
  // a plain number through value_of.
  if (auto reg = register_of(word)) return reg;
  const std::optional<long long> number = number_of(word);
  if (!number || *number < 0 || *number >= kVariables) return std::nullopt;
  return Operand{Operand::kVariable, int32_t(*number)};
}

// `letters` must be upper case, and `numbers` needs an entry for each of them, as the position
// found indexes it. With "ODU", "u" is found at 2 and gives kPullNumbers[2], which is 2.
std::optional<Operand> letter_of(std::string_view word, std::string_view letters, const int32_t* numbers) {
  if (word.size() != 1) return std::nullopt;
  const char upper = char(std::toupper(static_cast<unsigned char>(word[0])));
  const size_t at = letters.find(upper);
  if (at == std::string_view::npos) return std::nullopt;
  return Operand{Operand::kNumber, numbers[at]};
}

// Every operand reads its word, in order (a braced list is evaluated left to
// right), so a bad one does not shift the words after it.
bool all(std::initializer_list<bool> oks) {
  for (bool ok : oks)
    if (!ok) return false;
  return true;
}

constexpr int32_t kModeNumbers[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int32_t kPullNumbers[] = {0, 1, 2};

class Parser {
 public:
  explicit Parser(std::string_view text) : words_(split_words(text)) {}

  int run(Program& program) {
    while (at_ < words_.size()) step(program);
    if (error_) return error_;
    // Reached only without an error, so the noted indexes match the program. The missing tag
    // reported is that of the earliest such jump.
    for (const auto& [index, tag] : jumps_) {
      const auto target = find_tag(tag);
      if (!target) return wire::kBadTag;
      program[index].a = Operand{Operand::kNumber, int32_t(*target)};
    }
    return 0;
  }

 private:
  void fail(int code) {
    if (!error_) error_ = code;
  }

  std::optional<std::string_view> next() {
    if (at_ >= words_.size()) return std::nullopt;
    return words_[at_++];
  }

  // Each operand takes the next word, whether it fits or not.
  template <class Read>
  bool operand(Operand& into, Read read) {
    const std::optional<std::string_view> word = next();
    // The text ended before the command had all its operands.
    if (!word) return false;
    const std::optional<Operand> got = read(*word);
    if (!got) return false;
    into = *got;
    return true;
  }

  std::optional<size_t> find_tag(long long tag) const {
    for (const auto& [name, index] : tags_)
      if (name == tag) return index;
    return std::nullopt;
  }

  bool operands(const Word& word, Instruction& ins, long long& tag) {
    const auto any = [](std::string_view w) { return value_of(w, Sign::kAny); };
    const auto positive = [](std::string_view w) { return value_of(w, Sign::kNotNegative); };
    const auto plain = [](std::string_view w) -> std::optional<Operand> {
      const std::optional<long long> number = number_of(w);
      if (!number) return std::nullopt;
      return Operand{Operand::kNumber, int32_t(uint32_t(*number))};
    };
    const auto mode = [](std::string_view w) { return letter_of(w, "RW543012", kModeNumbers); };
    const auto pull = [](std::string_view w) { return letter_of(w, "ODU", kPullNumbers); };
    switch (word.shape) {
      case Shape::kNone:
        return true;
      case Shape::kValue:
        return operand(ins.a, any);
      case Shape::kRegister:
        return operand(ins.a, target_of);
      case Shape::kRegisterValue:
        return all({operand(ins.a, target_of), operand(ins.b, any)});
      case Shape::kRegisterRegister:
        return all({operand(ins.a, target_of), operand(ins.b, target_of)});
      case Shape::kTag: {
        const std::optional<std::string_view> w = next();
        const std::optional<long long> number = w ? number_of(*w) : std::nullopt;
        if (!number) return false;
        tag = *number;
        return true;
      }
      case Shape::kName: {
        const std::optional<std::string_view> w = next();
        if (!w) return false;
        // A copy, so that the program does not depend on the script text once parsing is done.
        ins.name = std::string(*w);
        return true;
      }
      case Shape::kCommand1:
        return operand(ins.a, positive);
      case Shape::kCommand2:
        return all({operand(ins.a, positive), operand(ins.b, positive)});
      case Shape::kCommand2Any:
        return all({operand(ins.a, positive), operand(ins.b, any)});
      case Shape::kCommand3:
        return all({operand(ins.a, positive), operand(ins.b, positive), operand(ins.c, positive)});
      case Shape::kCommandSeek:
        // The third value must be a number here; vN and pN are refused, unlike in kCommand3.
        return all({operand(ins.a, positive), operand(ins.b, any), operand(ins.c, plain)});
      case Shape::kCommandMode:
        return all({operand(ins.a, positive), operand(ins.b, mode)});
      case Shape::kCommandPull:
        return all({operand(ins.a, positive), operand(ins.b, pull)});
    }
    return false;
  }

  // Needs a word left, which run() checks. After an unknown word only that word is used up, so its
  // operands are then looked up as commands; the errors this brings are dropped, as fail() keeps
  // the first.
  void step(Program& program) {
    const Word* word = find_word(*next());
    if (!word) return fail(wire::kBadScriptCmd);
    Instruction ins;
    ins.opcode = word->opcode;
    long long tag = 0;
    if (!operands(*word, ins, tag)) return fail(wire::kBadScriptCmd);
    // Must come before the shape test below: TAG has the same shape as the jumps and would be
    // noted as one.
    if (word->opcode == kTag) {
      // Tested before the limit, so repeating a tag when 50 exist is reported as a duplicate.
      if (find_tag(tag)) return fail(wire::kDupTag);
      if (tags_.size() == kTags) return fail(wire::kTooManyTags);
      // TAG adds no instruction; it names the next one. In "LDA 1 TAG 7 INRA JMP 7" tag 7 is index
      // 1, and the JMP at index 2 gets 1 as its operand. A tag at the very end names
      // program.size(), one past the last instruction.
      tags_.emplace_back(tag, program.size());
      return;
    }
    if (word->shape == Shape::kTag) jumps_.emplace_back(program.size(), tag);
    program.push_back(std::move(ins));
  }

  std::vector<std::string_view> words_;
  size_t at_ = 0;
  int error_ = 0;
  std::vector<std::pair<long long, size_t>> tags_;   // tag, the instruction it names
  std::vector<std::pair<size_t, long long>> jumps_;  // instruction, the tag it goes to
};

}  // namespace

int parse_script(std::string_view text, Program& program) {
  program.clear();
  Parser parser(text);
  const int result = parser.run(program);
  if (result) program.clear();
  return result;
}

}  // namespace script
}  // namespace pigd
