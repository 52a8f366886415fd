// Parsing of the words of board-description lines and script actions shared by
// the parts. Each parser returns false and sets `error` on bad input.
#pragma once

#include <string>
#include <vector>

#include "pigsim/number_words.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {
namespace part_args {

using words::parse_int;
using words::parse_line;

// "on" or "off".
bool parse_on_off(const std::string& word, bool& on, const std::string& what, std::string& error);
// Splits "key=value"; false when there is no '='.
bool split_setting(const std::string& word, std::string& key, std::string& value);

// click's HOLD_MS: 1 to 60000.
bool parse_click_hold(const std::string& word, long long& hold_ms, std::string& error);

// The verbs of a contact to ground, which the button and the dial's switch
// share: press, release, click [HOLD_MS], bounce on|off. Returns false when
// `verb` is none of them; otherwise carries it out and sets `result` to "" or
// to what is wrong with the arguments.
template <class Contact>
bool perform_contact_verb(Contact& model, const std::string& verb, const std::vector<std::string>& args,
                          std::string& result) {
  result.clear();
  if (verb == "press" || verb == "release") {
    if (!args.empty()) {
      result = verb + " takes no arguments";
    } else if (verb == "press") {
      model.press();
    } else {
      model.release();
    }
    return true;
  }
  if (verb == "click") {
    long long hold = Contact::kDefaultHoldMs;
    if (args.size() > 1) {
      result = "click takes at most one argument: HOLD_MS";
    } else if (args.empty() || parse_click_hold(args[0], hold, result)) {
      model.click(static_cast<unsigned>(hold));
    }
    return true;
  }
  if (verb == "bounce") {
    bool on = false;
    if (args.size() != 1) {
      result = "bounce takes one argument: on or off";
    } else if (parse_on_off(args[0], on, "bounce", result)) {
      model.set_bounce(on);
    }
    return true;
  }
  return false;
}

// The help of those verbs, for the parts' registrations.
std::vector<PartVerb> contact_verbs(unsigned default_hold_ms);

}  // namespace part_args
}  // namespace pigd::sim
