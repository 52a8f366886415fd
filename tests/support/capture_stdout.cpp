#include "capture_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace hibtest {

namespace {

void flush_both() {
  std::cout.flush();
  std::fflush(stdout);
}

}  // namespace

CaptureStdout::CaptureStdout() {
  flush_both();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    stopped_ = true;
    return;
  }
  read_fd_ = fds[0];
  saved_fd_ = ::dup(1);
  ::dup2(fds[1], 1);
  ::close(fds[1]);
  // Drained continuously so a writer never blocks on a full pipe.
  reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      captured_.append(buffer, size_t(got));
    }
  });
}

CaptureStdout::~CaptureStdout() { stop(); }

void CaptureStdout::stop() {
  if (stopped_) return;
  stopped_ = true;
  flush_both();
  // Putting the old descriptor back closes the pipe's last write end, so the
  // reader sees the end once everything written has arrived.
  ::dup2(saved_fd_, 1);
  ::close(saved_fd_);
  reader_.join();
  ::close(read_fd_);
}

std::string CaptureStdout::text() {
  stop();
  return captured_;
}

}  // namespace hibtest
