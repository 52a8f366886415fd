// A program's command line as a table of options, each with a long name,
// perhaps a short one, the name of its value (none for a flag), a help line
// and what it does with the value. The program finds an argument's option
// (it decides how a name is split from "=VALUE"); take_option reads the
// value and applies it; options_help lists the table for --help.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pigd {

template <typename Target>
struct CommandOption {
  const char* name;        // "--port"
  const char* short_name;  // "-p", or nullptr
  const char* value_name;  // "PORT", or nullptr for a flag
  const char* help;
  // "" when the value is good, else what is wrong with it.
  std::function<std::string(Target& target, const std::string& value)> apply;
};

// The option called `name` (long or short), or nullptr.
template <typename Target>
const CommandOption<Target>* find_option(const std::vector<CommandOption<Target>>& table, const std::string& name) {
  for (const CommandOption<Target>& candidate : table)
    if (name == candidate.name || (candidate.short_name && name == candidate.short_name)) return &candidate;
  return nullptr;
}

// Applies `option`, found for args[i] (nullptr: none is), whose value, if it
// takes one, follows the '=' at `equals` or is the next argument (then `i`
// moves past it). False with a one-line message in `error`.
template <typename Target>
bool take_option(const CommandOption<Target>* option, const std::vector<std::string>& args, size_t& i,
                 size_t equals, Target& target, std::string& error) {
  const std::string& arg = args[i];
  if (!option) {
    error = "unknown option '" + arg + "'";
    return false;
  }
  std::string value;
  if (option->value_name) {
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      error = std::string("option ") + option->name + " needs a value " + option->value_name;
      return false;
    }
  } else if (equals != std::string::npos) {
    error = std::string("option ") + option->name + " takes no value";
    return false;
  }
  const std::string problem = option->apply(target, value);
  if (!problem.empty()) {
    error = std::string(option->name) + ": " + problem;
    return false;
  }
  return true;
}

// One line an option: "  -s, --name VALUE", padded to `help_column` (or two
// spaces past it), then the help.
template <typename Target>
std::string options_help(const std::vector<CommandOption<Target>>& table, size_t help_column) {
  std::string text;
  for (const CommandOption<Target>& option : table) {
    std::string left = std::string("  ") + (option.short_name ? std::string(option.short_name) + ", " : "") +
                       option.name;
    if (option.value_name) left += std::string(" ") + option.value_name;
    if (left.size() + 2 <= help_column) left.resize(help_column, ' ');  // two blanks at least, as help2man needs
    else left += "  ";
    text += left + option.help + "\n";
  }
  return text;
}

}  // namespace pigd
