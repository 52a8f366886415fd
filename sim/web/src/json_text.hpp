// Writing JSON by hand for the page's events: strings escaped, nothing else.
#pragma once

#include <string>

namespace pigd::sim {

// `text` as a JSON string literal, quotes included; bytes that are not valid
// UTF-8 become U+FFFD, so a part's odd status cannot break the stream.
std::string json_string(const std::string& text);

// The start of `text`, at most `limit` bytes and never a part of a UTF-8
// character, marked with "…" when cut: what an error quotes of a request.
std::string echo_prefix(const std::string& text, size_t limit);

}  // namespace pigd::sim
