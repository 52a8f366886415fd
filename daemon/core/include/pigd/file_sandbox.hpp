// The daemon's file commands (FO, FC, FR, FW, FS, FL), confined to a sandbox
// directory on the host. A client's path names a file inside the sandbox:
// "/data/log.txt" is SANDBOX/data/log.txt, and a relative path counts from
// the sandbox too. No path leaves it: the daemon's path check turns away
// "..", and every component is opened without following symbolic links.
//
// Access is the daemon's: its permits file lists shell-style patterns, each
// with R (read), W (write) or U (both), the most specific match deciding. It
// is the sandbox's /opt/pigpio/access unless set_permits_file names another
// (a host path). Without a sandbox every open and listing finds no access.
// Results are the daemon's codes. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "pigd/files_api.hpp"

namespace pigd {

class FileSandbox : public FilesApi {
 public:
  static constexpr unsigned kHandles = 16;
  // FO's mode bits.
  static constexpr unsigned kRead = 1, kWrite = 2, kAppend = 4, kCreate = 8, kTruncate = 16;

  FileSandbox() = default;
  ~FileSandbox() override;  // closes what is open
  FileSandbox(const FileSandbox&) = delete;
  FileSandbox& operator=(const FileSandbox&) = delete;

  // "" turns the sandbox off (the default). Returns false (and keeps the
  // sandbox off) when `directory` is not a directory that can be opened.
  bool set_root(const std::string& directory);
  std::string root() const;
  void set_permits_file(const std::string& host_path);  // "" = the sandbox's own

  int open(unsigned mode, const std::string& path) override;
  int close(unsigned handle) override;
  // Reads up to `count` bytes (clamped to 65535) into `data`: the count read.
  int read(unsigned handle, unsigned count, std::vector<uint8_t>& data) override;
  int write(unsigned handle, const uint8_t* data, size_t count) override;
  // origin 0 start, 1 current, 2 end: the new position.
  int seek(unsigned handle, int32_t offset, unsigned origin) override;
  // The paths matching `pattern`, each followed by '\n' (directories end in
  // '/'), while they fit in fewer than `max_bytes` (clamped to 65535).
  int list(unsigned max_bytes, const std::string& pattern, std::vector<uint8_t>& data) override;
  void close_all();

  // The daemon's path check: no "..", no backslash before '.', and at least
  // two runs of characters other than '/', '*', '?' and '.'.
  static bool path_allowed(const std::string& path);
  // The access (kRead | kWrite bits) a permits text grants `path`.
  static unsigned access_granted(const std::string& permits, const std::string& path);

 private:
  struct Slot {
    int fd = -1;
    unsigned mode = 0;
  };
  // Needs the lock.
  unsigned access_to(const std::string& path) const;
  int open_inside(const std::string& path, int flags) const;
  Slot* slot(unsigned handle);

  mutable std::mutex mutex_;
  std::string root_;     // real path, no trailing '/'
  int root_fd_ = -1;
  std::string permits_file_;
  Slot slots_[kHandles];
};

}  // namespace pigd
