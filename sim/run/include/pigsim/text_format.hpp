// What the board description and the script have in common: lines of words
// with comments, numbers and durations, and messages that name the file and
// line they are about ("demo.board:3: unknown device kind 'dail'").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pigd::sim {

// One line that says something: its number in the file (from 1) and its words.
struct TextLine {
  unsigned number = 0;
  std::vector<std::string> words;
};

// Splits `text` into lines of words. Words are separated by blanks or tabs.
// Double quotes group blanks into a word ("Dial A: 4"); inside them \" is a
// quote and \\ a backslash. A '#' outside quotes starts a comment that runs to
// the end of the line. Lines with no words are left out; a trailing CR is
// ignored. An unterminated quote fails with "SOURCE:LINE: message".
bool split_text_lines(const std::string& text, const std::string& source, std::vector<TextLine>& lines,
                      std::string& error);

// "SOURCE:LINE: message".
std::string at_line(const std::string& source, unsigned line, const std::string& message);

// Reads a whole text file; on failure `error` says "PATH: reason". Refuses
// what is not a regular file (a directory, a FIFO, a device), a file over
// kMaxTextFileBytes, and one holding control bytes other than tab, CR, LF
// ("not a text file").
constexpr uint64_t kMaxTextFileBytes = 1024 * 1024;
bool read_text_file(const std::string& path, std::string& text, std::string& error);

// A whole number in decimal or, with 0x, hexadecimal, not above `max`.
bool parse_number(const std::string& word, uint64_t max, uint64_t& value);

// A duration: a decimal number with the unit s, ms or us ("1.5s", "200ms",
// "50us"), in whole microseconds. Up to 100000 s.
bool parse_duration(const std::string& word, uint64_t& microseconds);

// "1.5s", "200ms", "50us": the shortest of these that is exact.
std::string format_duration(uint64_t microseconds);

// The words joined by single blanks.
std::string join_words(const std::vector<std::string>& words, size_t from = 0);

}  // namespace pigd::sim
