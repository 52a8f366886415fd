// Writing JSON by hand for the page's events: strings escaped, nothing else.
#pragma once

#include <string>

namespace pigd::sim {

// `text` as a JSON string literal, quotes included; bytes that are not valid
// UTF-8 become U+FFFD, so a part's odd status cannot break the stream.
std::string json_string(const std::string& text);

}  // namespace pigd::sim
