// The least a loopback server can do: one connection, each 16 bytes received
// answered at once with 16 bytes. It keeps polling its socket for
// `listen_us` after each answer before it blocks (0: it blocks at once), the
// way the simulator's connections do for a client whose commands come back
// to back, so the simulator's round trip can be set against it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace hibbench {

class LoopbackPingPong {
 public:
  explicit LoopbackPingPong(uint32_t listen_us) : listen_us_(listen_us) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPingPong() {
    ::shutdown(listener_, SHUT_RDWR);
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    if (connection_ >= 0) ::close(connection_);
  }
  LoopbackPingPong(const LoopbackPingPong&) = delete;
  LoopbackPingPong& operator=(const LoopbackPingPong&) = delete;

  uint16_t port() const { return port_; }

 private:
  void serve() {
    connection_ = ::accept(listener_, nullptr, nullptr);
    if (connection_ < 0) return;
    const int one = 1;
    ::setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint8_t message[16];
    size_t got = 0;
    auto answered = std::chrono::steady_clock::now();
    for (;;) {
      ssize_t n = -1;
      while (listen_us_ > 0 && std::chrono::steady_clock::now() - answered < std::chrono::microseconds(listen_us_)) {
        n = ::recv(connection_, message + got, sizeof message - got, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        sched_yield();
      }
      if (n < 0) n = ::recv(connection_, message + got, sizeof message - got, 0);
      if (n <= 0) return;
      got += size_t(n);
      if (got < sizeof message) continue;
      got = 0;
      if (::send(connection_, message, sizeof message, MSG_NOSIGNAL) != sizeof message) return;
      answered = std::chrono::steady_clock::now();
    }
  }

  uint32_t listen_us_;
  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace hibbench
