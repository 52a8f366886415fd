/*
 * Opens its own short-lived connection to the daemon, requests an in-band notification handle and
 * passes on only a negative answer. Resolved addresses are tried in turn until one answers; a
 * failed connect or exchange moves on to the next. The socket and the address list are released
 * before the call returns.
 */
#include "notification_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t kOpenNotificationInBand = 99;  // the daemon's NOIB
constexpr int kWaitMs = 1000;

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value ? value : fallback;
}

bool connect_within(int fd, const addrinfo& address) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    pollfd ready{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // The socket turns writable whether the pending connect succeeded or failed; SO_ERROR tells
    // which.
    if (::poll(&ready, 1, kWaitMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error)
      return false;
  }
  ::fcntl(fd, F_SETFL, flags);
  return true;
}

// Sends NOIB and reads its answer; false when there is none in time.
bool ask(int fd, int32_t& answer) {
  uint8_t message[16] = {};
  // Least significant byte first: 99 goes out as 99, 0, 0, 0, and the other twelve bytes stay
  // zero.
  for (int i = 0; i < 4; ++i) message[i] = uint8_t(kOpenNotificationInBand >> (8 * i));
  // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE.
  if (::send(fd, message, sizeof message, MSG_NOSIGNAL) != ssize_t(sizeof message)) return false;
  size_t got = 0;
  // TCP may deliver the 16 bytes in pieces; the wait starts afresh for each.
  while (got < sizeof message) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kWaitMs) != 1) return false;
    const ssize_t n = ::recv(fd, message + got, sizeof message - got, 0);
    if (n <= 0) return false;
    got += size_t(n);
  }
  // The result is the last little-endian word: FE FF FF FF gives -2.
  answer = int32_t(uint32_t(message[12]) | uint32_t(message[13]) << 8 | uint32_t(message[14]) << 16 |
                   uint32_t(message[15]) << 24);
  return true;
}

}  // namespace

namespace hibrix {

std::optional<int> notification_handle_refusal() {
  const std::string host = setting("PIGPIO_ADDR", "localhost");
  const std::string port = setting("PIGPIO_PORT", "8888");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::nullopt;
  std::optional<int> refusal;
  for (const addrinfo* address = found; address; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) continue;
    int32_t answer = 0;
    const bool answered = connect_within(fd, *address) && ask(fd, answer);
    ::close(fd);  // a handle it gave goes with the connection
    if (!answered) continue;
    // A granted handle leaves the refusal empty, yet still ends the search.
    if (answer < 0) refusal = answer;
    break;
  }
  ::freeaddrinfo(found);
  return refusal;
}

}  // namespace hibrix
