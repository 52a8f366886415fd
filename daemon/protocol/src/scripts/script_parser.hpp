// The daemon's script compiler: text to instructions, with its error codes.
#pragma once

#include <string_view>

#include "script_program.hpp"

namespace pigd {
namespace script {

// Whitespace-separated words; numbers as C reads them (decimal, 0x hex,
// leading-0 octal, signed), vN (N < 150) and pN (N < 10). Returns 0 and the
// program, or the first error found (parsing goes on to the end, as the
// daemon's does): -55 for an unknown word, a command scripts may not use or
// a bad or missing parameter, -53 for a tag defined twice, -54 for a 51st
// tag; then, if there was none, -63 for a jump or call to a missing tag.
int parse_script(std::string_view text, Program& program);

}  // namespace script
}  // namespace pigd
