// The kinds of part a board description can place, each registered by its own
// part file: its kind name, its board-line syntax, its script verbs with a
// line of help each, its keys at a terminal, and the factory that builds it.
// Help texts, the --parts listing, error messages and the keys all come from
// here.
//
// To add a part: a file pair under parts/ whose .cpp defines
//   void register_NAME_part(PartRegistry& registry) { registry.add({...}); }
// and one line for it in parts/src/common/part_kinds.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pigsim/board.hpp"
#include "pigsim/device.hpp"

namespace pigd::sim {

// A script verb. Its syntax is checked before a script runs: the verb, the
// number of arguments (words in [brackets] are optional) and words that offer
// a choice ("on|off"); `check`, when given, then checks the values, saying
// what is wrong or returning "".
struct PartVerb {
  std::string syntax;  // "turn N"
  std::string help;    // "N detents of four steps; negative turns backward"
  std::function<std::string(const std::vector<std::string>& args)> check = nullptr;
};

struct PartKind;
// Whether a script may ask a device of `kind` to carry out `verb` `args`:
// "" or what is wrong, from the kind's verbs.
std::string check_part_verb(const PartKind& kind, const std::string& verb, const std::vector<std::string>& args);

// One key at a terminal: the device it belongs to carries out `verb` `args`.
struct PartKey {
  char key;
  std::string verb;
  std::vector<std::string> args;
};

// The keys one device of the kind gets, with their help ("a/s turn, z switch").
struct PartKeySet {
  std::vector<PartKey> keys;
  std::string help;
};

struct PartKind {
  using Factory = std::unique_ptr<Device> (*)(Board&, const std::vector<std::string>& args, std::string& error);

  std::string kind;        // "dial"
  std::string arguments;   // its board line after KIND NAME: "SWITCH PIN0 PIN1 [speed=STEPS_PER_S]"
  std::string summary;     // what it is, one sentence
  std::vector<PartVerb> verbs;
  // The n-th device of the kind on the board gets the n-th set; the others
  // get none.
  std::vector<PartKeySet> key_sets;
  // A key that acts on every device of the kind at once (key 0: none).
  PartKey every_device_key{0, {}, {}};
  std::string every_device_help;  // "show display"
  Factory make = nullptr;
};

class PartRegistry {
 public:
  // A kind registered twice is a mistake in the part files and stops the
  // program at start-up.
  void add(PartKind kind);
  const PartKind* find(const std::string& kind) const;
  const std::vector<PartKind>& kinds() const { return kinds_; }

 private:
  std::vector<PartKind> kinds_;
};

// Every registered part, built once.
const PartRegistry& part_registry();

}  // namespace pigd::sim
