// The rules for every file the simulator reads or writes besides the
// daemon's own file commands: board descriptions, scripts, the files parts
// name and the outputs. A file is looked at before it is read or written: a
// directory, a FIFO (which would block in open), a device (which could give
// bytes without end, or take none) and a socket are refused, and so is a file
// over its size limit, without reading it. Each check's `problem` says what
// is wrong without the path ("is a FIFO, not a regular file"); callers name
// the file and, for a board line, its line.
#pragma once

#include <cstdint>
#include <string>

namespace pigd::sim {
namespace file_rules {

// Reads the whole regular file `path` into `bytes`. A larger file than
// `max_bytes` is refused with `too_large` as the problem. When `missing` is
// given, a file that does not exist is no problem: `*missing` is set and
// `bytes` left empty.
bool read_regular(const std::string& path, uint64_t max_bytes, const std::string& too_large, std::string& bytes,
                  std::string& problem, bool* missing = nullptr);

// Whether `path` may be written: an existing regular file, or a new one in an
// existing directory. Nothing is created.
bool check_output(const std::string& path, std::string& problem);

// "is a FIFO, not a regular file" for what `mode` (from stat) says `path` is,
// or "" for a regular file.
std::string not_regular(unsigned mode);

}  // namespace file_rules
}  // namespace pigd::sim
