// The library's own lines on standard output, shared by its threads. Internal
// to the library; not installed.
#pragma once

#include <string>
#include <vector>

namespace hibrix {

// Writes LINE and a newline in one write, so that lines of several threads
// never interleave.
void write_console_line(const std::string& line);

// Writes LINES as a program's last words and ends the process with STATUS.
// From then on no library line of any thread follows them: a thread that
// comes to write one, or to end the program too, waits until the process is
// gone.
[[noreturn]] void write_last_lines_and_exit(const std::vector<std::string>& lines, int status);

}  // namespace hibrix
