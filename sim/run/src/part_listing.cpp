#include "pigsim/part_listing.hpp"

#include "pigsim/part_registry.hpp"

namespace pigd::sim {

namespace {

// Markdown table cells: a '|' of the text must not end the cell.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// `text` in lines of at most `width` characters, each starting with `indent`.
std::string wrapped(const std::string& text, const std::string& indent, size_t width) {
  std::string out, line = indent;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size()) line += ' ';
    line += word;
    start = end + 1;
  }
  return out + line + "\n";
}

// Text as roff reads it: a backslash stays a backslash, a minus sign stays a
// minus, and a line cannot start a request.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

}  // namespace

std::string parts_help() {
  std::string text = "parts (a board line is KIND NAME ARGUMENTS; a script line NAME VERB ...):\n";
  for (const PartKind& kind : part_registry().kinds()) {
    text += "  " + kind.kind + " NAME " + kind.arguments + "\n";
    text += wrapped(kind.summary, "      ", 80);
    for (const PartVerb& verb : kind.verbs) {
      std::string left = "      " + verb.syntax;
      if (left.size() < 28) left.resize(28, ' ');
      else left += "  ";
      text += left + verb.help + "\n";
    }
  }
  return text;
}

std::string parts_man() {
  // Unhyphenated, so that each verb and argument reads as written.
  std::string text =
      ".nh\n"
      "A board line is \\fIKIND NAME ARGUMENTS\\fR, a script line \\fINAME VERB\\fR ...; the kinds, each with\n"
      "its arguments, what it models, and its verbs:\n";
  for (const PartKind& kind : part_registry().kinds()) {
    text += ".TP\n\\fB" + roff(kind.kind) + "\\fR \\fINAME\\fR " + roff(kind.arguments) + "\n";
    text += roff(kind.summary) + "\n";
    if (kind.verbs.empty()) continue;
    text += ".RS\n.PD 0\n";
    for (const PartVerb& verb : kind.verbs) {
      text += ".TP 24n\n\\fB" + roff(verb.syntax) + "\\fR\n" + roff(verb.help) + "\n";
    }
    text += ".PD\n.RE\n";
  }
  return text + ".hy\n";
}

std::string parts_table() {
  std::string text = "| kind | arguments | script verbs |\n|---|---|---|\n";
  for (const PartKind& kind : part_registry().kinds()) {
    std::string verbs;
    for (const PartVerb& verb : kind.verbs) {
      if (!verbs.empty()) verbs += ", ";
      verbs += "`" + cell(verb.syntax) + "` (" + cell(verb.help) + ")";
    }
    if (verbs.empty()) verbs = "none";
    text += "| `" + kind.kind + "` | `" + cell(kind.arguments) + "`: " + cell(kind.summary) + " | " + verbs + " |\n";
  }
  return text;
}

}  // namespace pigd::sim
