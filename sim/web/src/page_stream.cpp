/*
 * Feeds the library a request from memory and sends its answer straight to the socket. Reads never
 * touch the socket: they walk pos_ through the stored bytes and then return 0, the end of the
 * stream. Sends do not block; a full socket is waited for in poll.
 */
#include "page_stream.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "page_connection.hpp"

namespace pigd::sim {

PageStream::PageStream(const PageConnection& connection, std::string request, int write_timeout_ms)
    : connection_(connection),
      request_(std::move(request)),
      write_timeout_ms_(write_timeout_ms),
      drop_continue_(connection.continue_sent) {}

bool PageStream::is_writable() const {
  pollfd p{connection_.fd, POLLOUT, 0};
  return ::poll(&p, 1, write_timeout_ms_) > 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
}

ssize_t PageStream::read(char* ptr, size_t size) {
  const size_t count = std::min(size, request_.size() - pos_);
  std::memcpy(ptr, request_.data() + pos_, count);
  pos_ += count;
  return ssize_t(count);
}

ssize_t PageStream::write(const char* ptr, size_t size) {
  static const char kContinue[] = "HTTP/1.1 100 ";
  // The interim answer has already gone out, so the library's own is swallowed once and reported
  // as written. sizeof counts the closing NUL, hence the - 1.
  if (drop_continue_ && size >= sizeof kContinue - 1 && std::memcmp(ptr, kContinue, sizeof kContinue - 1) == 0) {
    drop_continue_ = false;
    return ssize_t(size);
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(connection_.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The timeout starts afresh on each wait; a timeout, a hang-up or another error ends the
    // write.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && is_writable()) continue;
    return -1;
  }
  return ssize_t(size);
}

void PageStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.remote_address;
  port = connection_.remote_port;
}

void PageStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = connection_.local_address;
  port = connection_.local_port;
}

socket_t PageStream::socket() const { return connection_.fd; }

}  // namespace pigd::sim
