/*
 * Binds a TCP socket to a loopback port the kernel picks and passes its number to a child program
 * through the environment. Only the listening form keeps the socket open; in the other, the number
 * outlives it.
 */
#include "loopback_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pigsim/child_process.hpp"

namespace hibtest {

LoopbackPort::LoopbackPort(bool listening) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
  if (listening) {
    EXPECT_EQ(::listen(fd_, 16), 0);
  }
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (!listening) close();
}

LoopbackPort::~LoopbackPort() { close(); }

std::vector<std::string> LoopbackPort::environment() const {
  return pigd::sim::environment_with_daemon("127.0.0.1", port_);
}

void LoopbackPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace hibtest
