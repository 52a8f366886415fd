/*
 * Sends requests and reads answers over one blocking TCP connection to a loopback port. A request
 * is a fixed-size header followed by an optional extension, and its answer is read by waiting for
 * the socket with poll before each recv, so that a silent server costs a timeout and not a hang.
 * Answers and reports share the reading path, and nothing matches an answer to its request: the
 * caller must read in the order in which the server writes.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pigd/wire_extension.hpp"
#include "pigd/wire_message.hpp"

namespace hibtest {

namespace {

using Deadline = std::chrono::time_point<std::chrono::steady_clock, std::chrono::duration<double>>;

Deadline deadline_in(double timeout_s) {
  return std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
}

// Waits until the socket has something to read (data or its end); false once
// the deadline has passed or polling fails.
bool wait_readable(int fd, Deadline deadline) {
  // The time left is worked out anew on each pass, so interrupting signals cannot stretch the
  // wait.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Milliseconds are truncated: with 0.4 ms left the count is 0 and the wait ends without
    // polling, even if data is there. A timeout of zero therefore always fails.
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

}  // namespace

std::vector<uint8_t> u32_ext(uint32_t value) { return pigd::wire::u32_extension({value}); }

RawClient::~RawClient() { close(); }

bool RawClient::connect(uint16_t port) {
  // Connecting again drops the earlier connection, so the old descriptor does not leak.
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close();
    return false;
  }
  // Header and extension go out in separate sends; without TCP_NODELAY the second could be held
  // back until the first is acknowledged.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawClient::send_raw(const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole test program.
    const ssize_t sent = ::send(fd_, p, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += sent;
    count -= size_t(sent);
  }
  return true;
}

bool RawClient::send_header(uint32_t cmd, uint32_t p1, uint32_t p2, uint32_t p3) {
  uint8_t header[pigd::wire::kHeaderBytes];
  pigd::wire::RequestHeader{cmd, p1, p2, p3}.encode(header);
  return send_raw(header, sizeof header);
}

bool RawClient::read_exact(void* data, size_t count, double timeout_s) {
  uint8_t* p = static_cast<uint8_t*>(data);
  // One deadline covers all the bytes, however many pieces they come in. On failure the pieces
  // already read are gone from the stream, so a later read would start in the middle of a message.
  const Deadline deadline = deadline_in(timeout_s);
  while (count > 0) {
    if (!wait_readable(fd_, deadline)) return false;
    const ssize_t got = ::recv(fd_, p, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    count -= size_t(got);
  }
  return true;
}

RawResponse RawClient::read_response(double timeout_s) {
  RawResponse response;
  uint8_t bytes[pigd::wire::kHeaderBytes];
  // The response returned here still has ok false, which tells a timeout or lost connection from
  // an answer whose result is 0.
  if (!read_exact(bytes, sizeof bytes, timeout_s)) return response;
  const pigd::wire::AnswerHeader answer = pigd::wire::AnswerHeader::decode(bytes);
  response.ok = true;
  response.cmd = answer.cmd;
  response.p1 = answer.p1;
  response.p2 = answer.p2;
  response.result = answer.result;
  return response;
}

RawResponse RawClient::command(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext,
                               double timeout_s) {
  if (!send_header(cmd, p1, p2, uint32_t(ext.size()))) return {};
  if (!ext.empty() && !send_raw(ext)) return {};
  return read_response(timeout_s);
}

std::optional<RawReport> RawClient::read_report(double timeout_s) {
  uint8_t bytes[pigd::wire::kReportBytes];
  if (!read_exact(bytes, sizeof bytes, timeout_s)) return std::nullopt;
  return pigd::wire::decode_report(bytes);
}

bool RawClient::wait_closed(double timeout_s) {
  const Deadline deadline = deadline_in(timeout_s);
  for (;;) {
    if (!wait_readable(fd_, deadline)) return false;
    // Data still queued ahead of the close is read and thrown away, as end of file shows only
    // after it.
    uint8_t scratch[256];
    const ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
    if (got == 0) return true;
    if (got < 0 && errno != EINTR && errno != EAGAIN) return true;  // reset counts as closed
  }
}

}  // namespace hibtest
