/*
 * Searches and splits captured text; a final newline adds no empty line, so "a\n\nb\n" gives "a",
 * "" and "b".
 */
#include "output_text.h"

#include <sstream>

namespace hibtest {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace hibtest
