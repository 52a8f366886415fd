/*
 * Turns the text of a register file into a register map, one register a line, and stops at the
 * first bad line with an error that names the source and the line number. The width is checked
 * before the value because it sets the value's limit. On failure the map may already hold the
 * registers of earlier lines.
 */
#include <sstream>

#include "common/i2c_part_args.hpp"
#include "pigsim/i2c_registers.hpp"

namespace pigd::sim {

bool parse_register_map(const std::string& text, const std::string& source, RegisterMap& map, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  for (unsigned number = 1; std::getline(lines, line); ++number) {
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) continue;
    auto fail = [&](const std::string& message) {
      error = source + ":" + std::to_string(number) + ": " + message;
      return false;
    };
    if (words.size() < 3 || words.size() > 4) return fail("a register is REGISTER WIDTH VALUE [ro]");
    uint64_t reg = 0, width = 0, value = 0;
    std::string message;
    if (!part_args::parse_unsigned(words[0], 0xFF, reg, "the register", message)) return fail(message);
    if (!part_args::parse_unsigned(words[1], 4, width, "the width in bytes", message) || width == 0)
      return fail("the width must be 1 to 4 bytes, not '" + words[1] + "'");
    // One byte allows up to 255, four bytes up to 0xFFFFFFFF; the 64-bit 1 keeps the shift by 32
    // defined.
    const uint64_t largest = (uint64_t(1) << (8 * width)) - 1;
    if (!part_args::parse_unsigned(words[2], largest, value, "a " + words[1] + "-byte value", message))
      return fail(message);
    if (words.size() == 4 && words[3] != "ro") return fail("the last word may only be 'ro', not '" + words[3] + "'");
    if (map.count(unsigned(reg))) return fail("register " + part_args::hex(unsigned(reg)) + " is given twice");
    // The line '5 2 513 ro' is stored under 5 with width 2, value 513 and read-only true.
    map[unsigned(reg)] = {unsigned(width), uint32_t(value), words.size() == 4};
  }
  if (map.empty()) {
    error = source + ": the file lists no registers";
    return false;
  }
  return true;
}

}  // namespace pigd::sim
