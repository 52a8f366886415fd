/*
 * Holds the parsing and the verb descriptions that contact parts share. The parsers return false
 * for a word they reject, while a verb's check returns a text that is empty when the arguments are
 * fine.
 */
#include "pigsim/part_args.hpp"

namespace pigd::sim {
namespace part_args {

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

// Splits at the first '=', so "file=a=b" gives the key "file" and the value "a=b". Without an '='
// both outputs keep what they held.
bool split_setting(const std::string& word, std::string& key, std::string& value) {
  const auto equals = word.find('=');
  if (equals == std::string::npos) return false;
  key = word.substr(0, equals);
  value = word.substr(equals + 1);
  return true;
}

bool parse_click_hold(const std::string& word, long long& hold_ms, std::string& error) {
  return parse_int(word, 1, 60000, hold_ms, "click's hold time (ms)", error);
}

std::vector<PartVerb> contact_verbs(unsigned default_hold_ms) {
  return {
      {"press", "close the contact"},
      {"release", "open it"},
      {"click [HOLD_MS]", "press, hold HOLD_MS (default " + std::to_string(default_hold_ms) + "), release",
       [](const std::vector<std::string>& args) {
         // Only the error text matters here: the parsed hold is dropped, and a missing HOLD_MS
         // leaves the text empty, which means accepted.
         long long hold = 0;
         std::string error;
         if (!args.empty()) parse_click_hold(args[0], hold, error);
         return error;
       }},
      {"bounce on|off", "whether its edges bounce"},
  };
}

}  // namespace part_args
}  // namespace pigd::sim
