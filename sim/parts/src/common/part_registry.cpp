/*
 * Keeps the list of part kinds, creates devices by kind name and checks script verbs against the
 * syntax each kind declares. make_device and check_part_verb both work from a PartKind: the first
 * calls its factory, the second matches the verb and hands the arguments to check_against. That
 * function reads the allowed argument counts and word choices out of the syntax text itself, so
 * the help text and the check cannot drift apart.
 */
#include "pigsim/part_registry.hpp"

#include <cstdio>
#include <cstdlib>

namespace pigd::sim {

void PartRegistry::add(PartKind kind) {
  // A duplicate or a missing factory is a programming error, so it stops the program at
  // registration instead of surfacing when a board is built.
  if (kind.kind.empty() || !kind.make || find(kind.kind)) {
    std::fprintf(stderr, "pigsim: part kind '%s' registered twice or without a factory\n", kind.kind.c_str());
    std::abort();
  }
  kinds_.push_back(std::move(kind));
}

const PartKind* PartRegistry::find(const std::string& kind) const {
  for (const PartKind& k : kinds_)
    if (k.kind == kind) return &k;
  return nullptr;
}

std::unique_ptr<Device> make_device(Board& board, const std::string& kind, const std::vector<std::string>& args,
                                    std::string& error) {
  const PartKind* k = part_registry().find(kind);
  if (k) return k->make(board, args, error);
  error = "unknown device kind '" + kind + "'";
  return nullptr;
}

namespace {

std::vector<std::string> syntax_words(const std::string& syntax) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < syntax.size()) {
    const size_t blank = syntax.find(' ', at);
    const size_t end = blank == std::string::npos ? syntax.size() : blank;
    // Runs of blanks yield no empty words: "click [HOLD_MS]" gives "click" and "[HOLD_MS]".
    if (end > at) words.push_back(syntax.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// "on|off" offers a choice of words; "CM", "FILE" name a value.
bool is_choice(const std::string& word) {
  for (char c : word)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// Returns an empty text for acceptable arguments. The count is checked first, then the fixed
// choices, and the verb's own check comes last, so that check sees only argument counts the syntax
// allows.
std::string check_against(const PartVerb& verb, const std::vector<std::string>& args) {
  const std::vector<std::string> words = syntax_words(verb.syntax);
  size_t required = 0, optional = 0;
  bool repeats = false;  // the last slot, "BYTE...", takes one or more words
  std::vector<std::string> slots;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word = words[i];
    if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
      word = word.substr(1, word.size() - 2);
      ++optional;
    } else {
      ++required;
    }
    if (i + 1 == words.size() && word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0) repeats = true;
    slots.push_back(word);
  }
  // "set ADDRESS BYTE..." has two required slots and repeats, so "set 0 1 2" passes, while "set 0"
  // is answered with the syntax.
  if (args.size() < required || (!repeats && args.size() > required + optional)) {
    if (slots.empty()) return words[0] + " takes no arguments";
    return "write " + verb.syntax;
  }
  for (size_t i = 0; i < args.size() && i < slots.size(); ++i) {
    if (!is_choice(slots[i])) continue;
    // The added bars make the search match whole words: "|on|off|" contains "|on|" but not "|o|".
    // An argument with a bar of its own, such as "on|off", is refused before the search.
    const std::string choices = "|" + slots[i] + "|";
    if (args[i].empty() || args[i].find('|') != std::string::npos ||
        choices.find("|" + args[i] + "|") == std::string::npos)
      return words[0] + " takes " + slots[i] + ", not '" + args[i] + "'";
  }
  return verb.check ? verb.check(args) : "";
}

}  // namespace

std::string check_part_verb(const PartKind& kind, const std::string& verb, const std::vector<std::string>& args) {
  std::string known;
  for (const PartVerb& candidate : kind.verbs) {
    const std::vector<std::string> words = syntax_words(candidate.syntax);
    if (!words.empty() && words[0] == verb) return check_against(candidate, args);
    if (!known.empty()) known += ", ";
    known += candidate.syntax;
  }
  if (known.empty()) return "a " + kind.kind + " takes no actions";
  return "a " + kind.kind + " knows " + known + ", not '" + verb + "'";
}

std::vector<std::string> device_kinds() {
  std::vector<std::string> names;
  for (const PartKind& k : part_registry().kinds()) names.push_back(k.kind);
  return names;
}

}  // namespace pigd::sim
