/*
 * Checks the bus, address and number words of a board line and formats numbers as hex for
 * messages. parse_i2c_place sends both words through parse_unsigned and then asks the board
 * whether the place is free. A false return comes with a text in error that names the rejected
 * word or place.
 */
#include "i2c_part_args.hpp"

#include <cstdio>

namespace pigd::sim {
namespace part_args {

bool parse_unsigned(const std::string& word, uint64_t max, uint64_t& out, const std::string& what,
                    std::string& error) {
  const bool hex_word = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  const std::string digits = hex_word ? word.substr(2) : word;
  const char* allowed = hex_word ? "0123456789abcdefABCDEF" : "0123456789";
  uint64_t value = 0;
  // Sixteen hex digits fill 64 bits exactly; leading zeros count towards the limit. Signs and
  // blanks fail here, and so does a bare "0x", which is too short to count as hex.
  bool ok = !digits.empty() && digits.size() <= 16 && digits.find_first_not_of(allowed) == std::string::npos;
  for (size_t i = 0; ok && i < digits.size(); ++i) {
    const char d = digits[i];
    const unsigned digit = d <= '9' ? unsigned(d - '0') : unsigned((d | 0x20) - 'a' + 10);
    // Tested before the multiplication, so an accepted value cannot wrap. With max 255, "256"
    // arrives here as value 25 and digit 6, and 25 > (255 - 6) / 10 = 24 rejects it.
    if (digit > max || value > (max - digit) / (hex_word ? 16 : 10)) ok = false;
    value = value * (hex_word ? 16 : 10) + digit;
  }
  if (!ok || value > max) {
    error = what + " must be 0-" + std::to_string(max) + " (decimal or 0x-hex), not '" + word + "'";
    return false;
  }
  out = value;
  return true;
}

bool parse_i2c_place(const Board& board, const std::string& bus_word, const std::string& address_word,
                     const std::string& part, unsigned& bus, unsigned& address, std::string& error) {
  uint64_t value = 0;
  if (!parse_unsigned(bus_word, 255, value, part + "'s bus", error)) return false;
  bus = unsigned(value);
  if (!parse_unsigned(address_word, 0x7F, value, part + "'s address", error)) return false;
  address = unsigned(value);
  if (board.devices().i2c_attached(bus, address)) {
    error = "bus " + std::to_string(bus) + " already has a part at address " + hex(address);
    return false;
  }
  return true;
}

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace part_args
}  // namespace pigd::sim
