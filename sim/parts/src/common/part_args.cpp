#include "model_args.hpp"

#include <cerrno>
#include <cstdlib>

#include "pigsim/board.hpp"

namespace pigsim {
namespace model_args {

bool parse_int(const std::string& word, long long min, long long max, long long& out, const std::string& what,
               std::string& error) {
  const char* text = word.c_str();
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text, &end, 10);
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

bool parse_on_off(const std::string& word, bool& on, const std::string& what, std::string& error) {
  if (word == "on") {
    on = true;
  } else if (word == "off") {
    on = false;
  } else {
    error = what + " must be 'on' or 'off', not '" + word + "'";
    return false;
  }
  return true;
}

bool split_setting(const std::string& word, std::string& key, std::string& value) {
  const auto equals = word.find('=');
  if (equals == std::string::npos) return false;
  key = word.substr(0, equals);
  value = word.substr(equals + 1);
  return true;
}

}  // namespace model_args
}  // namespace pigsim
