// Helpers for judging the text a program printed.
#pragma once

#include <string>
#include <vector>

namespace hibtest {

bool contains(const std::string& text, const std::string& part);

// The text's lines, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace hibtest
