/*
 * Creates a named FIFO for a notification handle, writes encoded reports to it in chunks, and
 * removes it when the object goes. The device and inode noted at creation let the destructor tell
 * its own FIFO from a later one at the same path.
 */
#include "pigd/notify_pipe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "pigd/wire_report.hpp"

namespace pigd {

std::shared_ptr<NotifyPipe> NotifyPipe::make(const std::string& directory, unsigned handle) {
  const std::string path = directory + "/pigpio" + std::to_string(handle);
  ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0664) != 0) return nullptr;
  // mkfifo's mode passes through the umask; the daemon's pipes are 0664.
  ::chmod(path.c_str(), 0664);
  // Opening for both reading and writing lets the open succeed on Linux before any reader exists
  // and keeps a write end from ever lacking a reader. O_NONBLOCK makes a full pipe fail the write
  // instead of stalling the writer.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat made {};
  // The path could have been replaced since mkfifo, so the opened file itself is checked.
  if (fd < 0 || ::fstat(fd, &made) != 0 || !S_ISFIFO(made.st_mode)) {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  return std::shared_ptr<NotifyPipe>(new NotifyPipe(path, fd, made.st_dev, made.st_ino));
}

NotifyPipe::NotifyPipe(std::string path, int fd, dev_t device, ino_t inode)
    : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

NotifyPipe::~NotifyPipe() {
  ::close(fd_);
  // A newer handle of the same number may have made its own FIFO here since.
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) ::unlink(path_.c_str());
}

void NotifyPipe::write(const Report* reports, size_t count) {
  std::vector<uint8_t> bytes;
  while (count > 0) {
    const size_t take = count < kReportsPerWrite ? count : kReportsPerWrite;
    wire::encode_reports(reports, take, bytes);
    ssize_t written;
    // Only an interrupted write is repeated; after another error, such as EAGAIN from a full pipe,
    // the chunk is dropped and the loop goes on.
    do {
      written = ::write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    reports += take;
    count -= take;
  }
}

}  // namespace pigd
