/*
 * Gives clients numbered handles to regular files below one root directory, as far as a permits
 * list grants it. open takes a path through path_allowed, access_to and open_inside before a slot
 * keeps the descriptor; read, write and seek then go by the slot's mode and descriptor, so a later
 * change of the permits leaves open handles as they are. list makes the same checks on its
 * pattern, then filters what glob finds. access_to, open_inside and slot expect the caller to hold
 * mutex_. Without a root, open and list refuse.
 */
#include "pigd/file_sandbox.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "pigd/wire_errors.hpp"

namespace pigd {

namespace {

constexpr unsigned kBufferBytes = 65535;
const char kOwnPermits[] = "/opt/pigpio/access";

// Drops empty parts and ".", so "/opt//./pigpio" gives "opt" and "pigpio". A ".." is kept: callers
// refuse it earlier through path_allowed.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

// Lets the root's own name stand literally in a glob pattern, even if it holds a wildcard
// character.
std::string glob_escaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Whether `directory` (a path ending in '/'), its links followed, lies in
// `root` (a real path; "" for /).
bool really_inside(const std::string& root, const std::string& directory) {
  char real[PATH_MAX];
  if (!::realpath(directory.c_str(), real)) return false;
  // The slash added to both keeps "/srv/box2" from passing as inside "/srv/box". An empty root
  // becomes "/", which every real path starts with.
  const std::string found = std::string(real) + "/";
  const std::string inside = root + "/";
  return found.compare(0, inside.size(), inside) == 0;
}

bool read_all(int fd, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, size_t(got));
    if (text.size() > (1u << 20)) return true;  // a permits file is small
  }
}

}  // namespace

FileSandbox::~FileSandbox() {
  close_all();
  if (root_fd_ >= 0) ::close(root_fd_);
}

bool FileSandbox::set_root(const std::string& directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The old root goes first, so a directory that can't be resolved or opened leaves no root at all
  // rather than the previous one. Handles already open stay open.
  if (root_fd_ >= 0) ::close(root_fd_);
  root_fd_ = -1;
  root_.clear();
  if (directory.empty()) return true;
  char real[PATH_MAX];
  if (!::realpath(directory.c_str(), real)) return false;
  // O_PATH is enough here: the descriptor serves only as the starting point for openat.
  const int fd = ::open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  root_fd_ = fd;
  root_ = real;
  if (root_ == "/") root_.clear();  // joined with a client's "/x" below
  return true;
}

std::string FileSandbox::root() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // root_ is empty both without a root and for "/"; only root_fd_ tells the two apart.
  return root_fd_ < 0 ? "" : (root_.empty() ? "/" : root_);
}

void FileSandbox::set_permits_file(const std::string& host_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  permits_file_ = host_path;
}

bool FileSandbox::path_allowed(const std::string& path) {
  if (path.find("..") != std::string::npos || path.find("\\.") != std::string::npos) return false;
  unsigned runs = 0;
  bool in_run = false;
  for (char c : path) {
    const bool separator = c == '/' || c == '*' || c == '?' || c == '.';
    if (!separator && !in_run) ++runs;
    in_run = !separator;
  }
  return runs >= 2;
}

unsigned FileSandbox::access_granted(const std::string& permits, const std::string& path) {
  std::string best;
  bool found = false;
  char letter = 0;
  size_t at = 0;
  // Only lines ended by a newline count, each "PATTERN<blanks>LETTER\n".
  for (size_t end; (end = permits.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = permits.substr(at, end - at);
    const size_t pattern_end = line.find_first_of(" \t");
    if (pattern_end == std::string::npos || pattern_end == 0 || pattern_end > 511) continue;
    const size_t letter_at = line.find_first_not_of(" \t", pattern_end);
    // The letter must be the line's last character: a trailing blank or a second letter voids the
    // line.
    if (letter_at == std::string::npos || letter_at + 1 != line.size()) continue;
    const std::string pattern = line.substr(0, pattern_end);
    if (!path_allowed(pattern) || ::fnmatch(pattern.c_str(), path.c_str(), 0) != 0) continue;
    // A later match wins when the best so far also matches it: it is narrower.
    if (found && ::fnmatch(best.c_str(), pattern.c_str(), 0) != 0) continue;
    best = pattern;
    found = true;
    letter = line[letter_at];
  }
  // Any other letter grants nothing, so a narrower line can take away what a wider one gives. No
  // match leaves letter 0, with the same result.
  switch (letter) {
    case 'r': case 'R': return kRead;
    case 'w': case 'W': return kWrite;
    case 'u': case 'U': return kRead | kWrite;
    default: return 0;
  }
}

// Reads the permits file anew on each call, so an edit counts from the next open or list.
unsigned FileSandbox::access_to(const std::string& path) const {
  if (root_fd_ < 0) return 0;
  int fd;
  if (permits_file_.empty()) {
    // The default permits file lies inside the sandbox, while a configured one is a path on the
    // host.
    fd = open_inside(kOwnPermits, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  } else {
    fd = ::open(permits_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  }
  if (fd < 0) return 0;  // no permits file: no access at all
  // Only a regular file grants anything: a FIFO or a device must not hold up
  // the command, nor feed it without end.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return 0;
  }
  std::string permits;
  const bool ok = read_all(fd, permits);
  ::close(fd);
  return ok ? access_granted(permits, path) : 0;
}

// Walks down one component at a time, with O_NOFOLLOW at each step, so a symbolic link anywhere in
// the path makes the open fail instead of leading out of the root.
int FileSandbox::open_inside(const std::string& path, int flags) const {
  const std::vector<std::string> parts = components(path);
  if (parts.empty()) return -1;
  // A duplicate, because the loop closes each directory once the next is open and root_fd_ must
  // survive.
  int dir = ::fcntl(root_fd_, F_DUPFD_CLOEXEC, 0);
  for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return -1;
  // The 0600 permissions take effect only when O_CREAT makes a new file.
  const int fd = ::openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  ::close(dir);
  return fd;
}

FileSandbox::Slot* FileSandbox::slot(unsigned handle) {
  if (handle >= kHandles || slots_[handle].fd < 0) return nullptr;
  return &slots_[handle];
}

int FileSandbox::open(unsigned mode, const std::string& path) {
  if (mode < 1 || mode > 31 || !(mode & (kRead | kWrite))) return wire::kBadFileMode;
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned wanted = mode & (kRead | kWrite);
  // The permits must cover both directions when both are wanted.
  if (!path_allowed(path) || (access_to(path) & wanted) != wanted) return wire::kNoFileAccess;
  if (mode > 3 && !(mode & kWrite)) return wire::kNoFileAccess;
  // Takes the lowest free slot, and before the file is touched: with the table full, nothing gets
  // created or truncated.
  unsigned handle = 0;
  while (handle < kHandles && slots_[handle].fd >= 0) ++handle;
  if (handle == kHandles) return wire::kNoHandle;
  int flags = wanted == (kRead | kWrite) ? O_RDWR : wanted == kWrite ? O_WRONLY : O_RDONLY;
  if (mode & kAppend) flags |= O_APPEND;
  if (mode & kCreate) flags |= O_CREAT;
  if (mode & kTruncate) flags |= O_TRUNC;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO's other end. It is taken off again
  // once the file proves to be a regular one.
  const int fd = open_inside(path, flags | O_NONBLOCK);
  if (fd < 0) return wire::kFilOpenFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return wire::kFileIsADir;
  }
  // Only plain files: a FIFO or device inside the sandbox must not stall a read.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return wire::kFilOpenFailed;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  slots_[handle] = {fd, mode};
  return int(handle);
}

int FileSandbox::close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* open = slot(handle);
  if (!open) return wire::kBadHandle;
  ::close(open->fd);
  *open = Slot{};
  return 0;
}

int FileSandbox::read(unsigned handle, unsigned count, std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* open = slot(handle);
  if (!open) return wire::kBadHandle;
  count = std::min(count, kBufferBytes);
  if (count == 0) return wire::kBadParam;
  if (!(open->mode & kRead)) return wire::kFileNotRopen;
  data.resize(count);
  ssize_t got;
  do {
    // May give fewer bytes than asked for, and 0 at the end of the file; data is cut to match.
    got = ::read(open->fd, data.data(), count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    data.clear();
    return wire::kBadFileRead;
  }
  data.resize(size_t(got));
  return int(got);
}

int FileSandbox::write(unsigned handle, const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* open = slot(handle);
  if (!open) return wire::kBadHandle;
  if (count == 0) return wire::kBadParam;
  if (!(open->mode & kWrite)) return wire::kFileNotWopen;
  // The system may take only part of the data at a time, so this goes on until all is written.
  // After an error, the bytes already written stay in the file.
  while (count > 0) {
    const ssize_t put = ::write(open->fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return wire::kBadFileWrite;
    data += put;
    count -= size_t(put);
  }
  return 0;
}

int FileSandbox::seek(unsigned handle, int32_t offset, unsigned origin) {
  std::lock_guard<std::mutex> lock(mutex_);
  Slot* open = slot(handle);
  if (!open) return wire::kBadHandle;
  if (origin > 2) return wire::kBadFileSeek;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t position = ::lseek(open->fd, off_t(offset), whence);
  // The position is the result, and negative results are error codes, so it has to fit a positive
  // int.
  if (position < 0 || position > INT32_MAX) return wire::kBadFileSeek;
  return int(position);
}

int FileSandbox::list(unsigned max_bytes, const std::string& pattern, std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  max_bytes = std::min(max_bytes, kBufferBytes);
  // No sandbox: access_to grants nothing, and no search may start at the host's root.
  if (root_fd_ < 0 || !path_allowed(pattern) || !(access_to(pattern) & kRead)) return wire::kNoFileAccess;
  // path_allowed has refused an empty pattern, so pattern[0] exists. Root "/srv/box" and pattern
  // "logs/a*" make "/srv/box/logs/a*".
  const std::string prefix = root_ + (pattern[0] == '/' ? "" : "/");
  glob_t found{};
  const int rc = ::glob((glob_escaped(prefix) + pattern).c_str(), GLOB_MARK, nullptr, &found);
  if (rc != 0) {
    ::globfree(&found);
    return wire::kNoFileMatch;
  }
  data.clear();
  for (size_t i = 0; i < found.gl_pathc; ++i) {
    // GLOB_MARK ends directories with a slash, which the search for the parent skips:
    // "/srv/box/a/b/" is checked by "/srv/box/a/".
    const std::string match = found.gl_pathv[i];
    // A symbolic link inside may lead the search outside: list only what
    // really lies in the sandbox.
    if (!really_inside(root_, match.substr(0, match.rfind('/', match.size() - 2) + 1))) continue;
    const std::string name = match.substr(root_.size());
    // Stops before a name that would not fit whole. The total stays below max_bytes: with 5 bytes
    // held and a limit of 10, a name of 4 and its newline is left out.
    if (data.size() + name.size() + 1 >= max_bytes) break;
    data.insert(data.end(), name.begin(), name.end());
    data.push_back('\n');
  }
  ::globfree(&found);
  return int(data.size());
}

void FileSandbox::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& open : slots_) {
    if (open.fd >= 0) ::close(open.fd);
    // Frees the slot for the next open; the root stays set.
    open = Slot{};
  }
}

}  // namespace pigd
