// Numbers and line numbers written as words (board lines, script actions,
// options). Each parser returns false and sets `error` on bad input.
#pragma once

#include <string>

namespace pigd::sim {
namespace words {

// A whole decimal integer (optional sign) within [min, max].
bool parse_int(const std::string& word, long long min, long long max, long long& out, const std::string& what,
               std::string& error);
// A GPIO line number 0-53.
bool parse_line(const std::string& word, unsigned& line, const std::string& what, std::string& error);

}  // namespace words
}  // namespace pigd::sim
