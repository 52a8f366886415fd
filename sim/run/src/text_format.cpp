/*
 * Reads text files and breaks them into numbered lines of words, converts words to numbers and
 * durations and back, and builds error messages that carry a source and line. Text goes from
 * read_text_file through split_text_lines, and parse_number and parse_duration interpret single
 * words. Both work in integers and leave their result untouched on failure, so a caller can try a
 * word as a duration and fall back to another meaning.
 */
#include "pigsim/text_format.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "pigsim/file_rules.hpp"

namespace pigd::sim {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits one line into words; false on an unterminated quote.
bool split_words(const std::string& line, std::vector<std::string>& words) {
  std::string word;
  // Kept apart from `word` so that "" still yields a word, an empty one.
  bool in_word = false;
  bool in_quotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_quotes) {
      if (c == '"') {
        in_quotes = false;
      } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        // A backslash escapes only a quote or another backslash, and only inside quotes; before
        // any other character it is kept as written.
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == '#') {
      // Outside quotes a # ends the line even in the middle of a word: a#b gives a.
      break;
    } else if (is_blank(c)) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"') {
      // Quotes may open inside a word and join it: ab"c d" is the single word abc d.
      in_quotes = true;
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_quotes) return false;
  if (in_word) words.push_back(word);
  return true;
}

}  // namespace

// Lines without words are dropped but still counted, so the numbers match the file and every
// result has at least one word. On failure, `lines` keeps those read before the bad one.
bool split_text_lines(const std::string& text, const std::string& source, std::vector<TextLine>& lines,
                      std::string& error) {
  lines.clear();
  std::istringstream in(text);
  std::string line;
  unsigned number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF ending, which would otherwise stick to the last
    // word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TextLine parsed;
    parsed.number = number;
    if (!split_words(line, parsed.words)) {
      error = at_line(source, number, "unterminated quote");
      return false;
    }
    if (!parsed.words.empty()) lines.push_back(std::move(parsed));
  }
  return true;
}

namespace {

// A word as long as a file's line can be (a megabyte) would make the message
// that quotes it as long; its start says which word it is.
std::string clip_long_words(const std::string& message) {
  constexpr size_t kLongest = 200, kKept = 60;
  std::string clipped;
  size_t at = 0;
  while (at < message.size()) {
    // find gives npos for the last word, and min turns that into the end of the message.
    const size_t end = std::min(message.find(' ', at), message.size());
    const size_t length = end - at;
    if (length <= kLongest) {
      clipped.append(message, at, end - at);
    } else {
      // The byte at this offset is the first one dropped. While it is a UTF-8 continuation byte
      // the cut moves back, so no character is split.
      size_t kept = kKept;
      while (kept > 0 && (static_cast<unsigned char>(message[at + kept]) & 0xC0) == 0x80) --kept;  // whole characters
      clipped.append(message, at, kept);
      clipped += "...[" + std::to_string(length) + " bytes]";
    }
    if (end < message.size()) clipped += ' ';
    at = end + 1;
  }
  return clipped;
}

}  // namespace

std::string at_line(const std::string& source, unsigned line, const std::string& message) {
  return source + ":" + std::to_string(line) + ": " + clip_long_words(message);
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::string problem;
  if (file_rules::read_regular(path, kMaxTextFileBytes,
                               "is larger than " + std::to_string(kMaxTextFileBytes / 1024) +
                                   " KiB; not a board or script",
                               text, problem)) {
    for (unsigned char c : text) {
      // The loop reads unsigned bytes, so those from 0x80 up, as in UTF-8 text, pass.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        problem = "is not a text file";
        break;
      }
    }
  }
  if (!problem.empty()) {
    // Drops what was read, so a refused file leaves no content with the caller.
    text.clear();
    error = path + ": " + problem;
    return false;
  }
  return true;
}

// Takes decimal or 0x hexadecimal digits up to `max`, without a sign. A bare "0x" is too short for
// the prefix test and fails at the x.
bool parse_number(const std::string& word, uint64_t max, uint64_t& value) {
  size_t i = 0;
  unsigned base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= word.size()) return false;
  uint64_t result = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return false;
    }
    // Tests before multiplying, so nothing can overflow, and the first comparison keeps max -
    // digit from wrapping. With max 31, "32" has result 3 and digit 2: (31 - 2) / 10 is 2, and 3
    // exceeds it, so it fails.
    if (digit > max || result > (max - digit) / base) return false;
    result = result * base + digit;
  }
  value = result;
  return true;
}

bool parse_duration(const std::string& word, uint64_t& microseconds) {
  static const struct {
    const char* suffix;
    // "s" must come last: "5ms" also ends in s and would leave "5m" as its number.
    uint64_t scale;
  } units[] = {{"ms", 1000}, {"us", 1}, {"s", 1000000}};
  for (const auto& unit : units) {
    const size_t length = std::strlen(unit.suffix);
    if (word.size() <= length || word.compare(word.size() - length, length, unit.suffix) != 0) continue;
    const std::string number = word.substr(0, word.size() - length);
    // Whole and fractional digits, kept exact: no floating point.
    const size_t dot = number.find('.');
    const std::string whole = number.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return false;
    // ".5s" is accepted, "5.s" is not.
    if (dot != std::string::npos && fraction.empty()) return false;
    uint64_t whole_value = 0;
    // This limit times the largest scale is 10^17, which fits in 64 bits.
    if (!whole.empty() && !parse_number(whole, 100000000000ull, whole_value)) return false;
    // parse_number accepts hexadecimal, but a duration must be decimal.
    if (whole.size() > 1 && whole[0] == '0' && (whole[1] == 'x' || whole[1] == 'X')) return false;
    uint64_t total = whole_value * unit.scale;
    // The value of the current decimal place in microseconds: 1.25s adds 2 * 100000 and 5 * 10000
    // to 1000000, giving 1250000.
    uint64_t place = unit.scale;
    for (char c : fraction) {
      if (c < '0' || c > '9') return false;
      place /= 10;
      if (place == 0) {
        if (c != '0') return false;  // finer than a microsecond
        continue;
      }
      total += uint64_t(c - '0') * place;
    }
    // Caps any duration at 100000 seconds, whichever unit it was written in.
    if (total > 100000ull * 1000000ull) return false;
    microseconds = total;
    return true;
  }
  return false;
}

// Picks the largest unit that divides evenly, so nothing is rounded: 1500000 gives 1500ms, and 0
// gives 0s.
std::string format_duration(uint64_t microseconds) {
  if (microseconds % 1000000 == 0) return std::to_string(microseconds / 1000000) + "s";
  if (microseconds % 1000 == 0) return std::to_string(microseconds / 1000) + "ms";
  return std::to_string(microseconds) + "us";
}

// Quotes are not put back, so the result may not split into the same words again. A `from` past
// the end gives an empty string.
std::string join_words(const std::vector<std::string>& words, size_t from) {
  std::string joined;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace pigd::sim
