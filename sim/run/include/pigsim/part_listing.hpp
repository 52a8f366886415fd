// The registered parts written out: for --help, for the manual page
// (--parts-man), and as the Markdown table of docs/simulator.md that --parts
// prints.
#pragma once

#include <string>

namespace pigd::sim {

// "parts (board line: KIND NAME ARGUMENTS):" and one entry a kind with its
// verbs, for the program's help.
std::string parts_help();
// The same for the manual page, in roff: a tagged paragraph a kind, with
// its verbs as tagged paragraphs inside it.
std::string parts_man();
// A Markdown table: kind | arguments | script verbs.
std::string parts_table();

}  // namespace pigd::sim
