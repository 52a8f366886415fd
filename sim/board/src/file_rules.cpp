/*
 * Reads whole regular files within a size limit and checks beforehand whether an output path could
 * be used. Both functions return false with the reason in problem, which they clear at the start.
 */
#include "pigsim/file_rules.hpp"

#include "pigd/file_kind.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pigd::sim {
namespace file_rules {

std::string not_regular(unsigned mode) { return not_regular_file(mode); }

// On failure bytes is left empty, never half filled. A file that does not exist counts as success
// with no bytes if the caller passed missing, and as an error otherwise.
bool read_regular(const std::string& path, uint64_t max_bytes, const std::string& too_large, std::string& bytes,
                  std::string& problem, bool* missing) {
  bytes.clear();
  problem.clear();
  if (missing) *missing = false;
  // Opened without blocking and looked at before reading: a FIFO would wait
  // for a writer, a device could give bytes without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT && missing) {
      *missing = true;
      return true;
    }
    problem = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else {
    problem = not_regular(info.st_mode);
    // Turns an oversized file away before any of it is read.
    if (problem.empty() && uint64_t(info.st_size) > max_bytes) problem = too_large;
  }
  while (problem.empty()) {
    char buffer[8192];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it got any data, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    bytes.append(buffer, size_t(got));
    if (bytes.size() > max_bytes) problem = too_large;  // it grew while being read
  }
  ::close(fd);
  if (problem.empty()) return true;
  bytes.clear();
  return false;
}

// Creates nothing: an existing path must be a regular file, and for a new one the parent must be a
// directory.
bool check_output(const std::string& path, std::string& problem) {
  problem.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    problem = not_regular(info.st_mode);
    return problem.empty();
  }
  if (errno != ENOENT) {
    problem = std::strerror(errno);
    return false;
  }
  const size_t slash = path.rfind('/');
  // "log" gives ".", "/log" gives "/" and "out/log" gives "out".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(directory.c_str(), &info) != 0) {
    problem = "cannot be made: " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    problem = "cannot be made: " + directory + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace file_rules
}  // namespace pigd::sim
