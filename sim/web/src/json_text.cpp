/*
 * Builds JSON string literals and shortens long texts at a character boundary, working on raw
 * bytes throughout, without decoding to code points.
 */
#include "json_text.hpp"

#include <cstdio>

namespace pigd::sim {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8_length(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c < 0x80) {
      out += char(c);
    } else if (const size_t length = utf8_length(text, i)) {
      out.append(text, i, length);
      // The loop's own ++i takes the last byte: for C3 A9 the length is 2, so i moves by 1 here
      // and by 1 there.
      i += length - 1;
    } else {
      out += "\\ufffd";
    }
  }
  out += '"';
  return out;
}

std::string echo_prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // With bytes 61 C3 A9 and limit 2, text[2] is a continuation byte, so the cut steps back to 1
  // and C3 goes too. The mark comes on top of `limit`.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

}  // namespace pigd::sim
