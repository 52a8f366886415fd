// Parsing of the words of board-description lines and script actions shared by
// the device models. Each parser returns false and sets `error` on bad input.
#pragma once

#include <string>

namespace pigsim {
namespace model_args {

// A whole decimal integer (optional sign) within [min, max].
bool parse_int(const std::string& word, long long min, long long max, long long& out, const std::string& what,
               std::string& error);
// A GPIO line number 0-53.
bool parse_line(const std::string& word, unsigned& line, const std::string& what, std::string& error);
// "on" or "off".
bool parse_on_off(const std::string& word, bool& on, const std::string& what, std::string& error);
// Splits "key=value"; false when there is no '='.
bool split_setting(const std::string& word, std::string& key, std::string& value);

}  // namespace model_args
}  // namespace pigsim
