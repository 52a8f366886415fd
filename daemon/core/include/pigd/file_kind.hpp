// What a file that should be a regular one is instead, as both daemons tell
// it for the files their command lines name.
#pragma once

#include <string>

namespace pigd {

// "is a FIFO, not a regular file" for what `mode` (from stat) says a file
// is, or "" for a regular file.
std::string not_regular_file(unsigned mode);

}  // namespace pigd
