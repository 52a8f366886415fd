/*
 * Turns words into range-checked numbers, leaving the output untouched and filling `error` with a
 * readable message on failure.
 */
#include "pigsim/number_words.hpp"

#include <cerrno>
#include <cstdlib>

#include "pigsim/board.hpp"

namespace pigd::sim {
namespace words {

bool parse_int(const std::string& word, long long min, long long max, long long& out, const std::string& what,
               std::string& error) {
  const char* text = word.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success.
  errno = 0;
  const long long number = std::strtoll(text, &end, 10);
  // strtoll skips leading blanks and stops at the first non-digit, so "12x" fails the end test and
  // " 12" the search for blanks.
  const bool whole = !word.empty() && end == text + word.size() && word.find_first_of(" \t") == std::string::npos;
  if (!whole || errno == ERANGE || number < min || number > max) {
    error = what + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
            ", not '" + word + "'";
    return false;
  }
  out = number;
  return true;
}

bool parse_line(const std::string& word, unsigned& line, const std::string& what, std::string& error) {
  long long number = 0;
  if (!parse_int(word, 0, kLineCount - 1, number, what, error)) return false;
  line = static_cast<unsigned>(number);
  return true;
}

}  // namespace words
}  // namespace pigd::sim
