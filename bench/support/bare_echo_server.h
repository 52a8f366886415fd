// The least a daemon can be for a range finder: a loopback server of the
// socket protocol that answers WRITE, READ and TICK from a virtual echo and
// everything else with 0. The echo rises 500 µs after the trigger's fall and
// lasts as long as the distance makes it, both on the steady clock that TICK
// reads, so a client timing it against this server shows what its own
// polling costs, with no simulator behind the answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pigd/wire_commands.hpp"

namespace hibbench {

class BareEchoServer {
 public:
  BareEchoServer(unsigned trig, unsigned echo) : trig_(trig), echo_(echo) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~BareEchoServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : servers_) t.join();
    for (int fd : connections_) ::close(fd);
    ::close(listen_fd_);
  }
  BareEchoServer(const BareEchoServer&) = delete;
  BareEchoServer& operator=(const BareEchoServer&) = delete;

  uint16_t port() const { return port_; }  // 0 when it could not listen
  void set_distance(double cm) { echo_us_ = uint32_t(std::lround(2.0 * cm / (340.29 * 100.0 / 1e6))); }

 private:
  static constexpr uint64_t kEchoDelayUs = 500;

  static uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }

  void accept_all() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.push_back(fd);
      servers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static bool receive(int fd, uint8_t* data, size_t count) {
    size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(fd, data + got, count - got, 0);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }

  void serve(int fd) {
    uint8_t request[16];
    std::vector<uint8_t> extension;
    while (receive(fd, request, sizeof request)) {
      uint32_t word[4];
      std::memcpy(word, request, sizeof word);
      if (word[3] > 0) {  // an extension's bytes, skipped
        extension.resize(word[3]);
        if (!receive(fd, extension.data(), extension.size())) return;
      }
      const int32_t result = answer(word[0], word[1], word[2]);
      std::memcpy(request + 12, &result, 4);
      if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) return;
    }
  }

  int32_t answer(uint32_t cmd, uint32_t p1, uint32_t p2) {
    const uint64_t now = now_us();
    if (cmd == pigd::wire::kTick) return int32_t(uint32_t(now));
    if (cmd == pigd::wire::kWrite && p1 == trig_) {
      if (p2 == 0 && trig_high_.exchange(false)) {
        const uint64_t rise = now + kEchoDelayUs;
        rise_us_ = UINT64_MAX;
        fall_us_ = rise + echo_us_;
        rise_us_ = rise;
      } else if (p2 == 1) {
        trig_high_ = true;
      }
      return 0;
    }
    if (cmd == pigd::wire::kRead && p1 == echo_) return now >= rise_us_ && now < fall_us_ ? 1 : 0;
    return 0;
  }

  const unsigned trig_, echo_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<uint32_t> echo_us_{0};
  std::atomic<bool> trig_high_{false};
  std::atomic<uint64_t> rise_us_{0}, fall_us_{0};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  std::thread acceptor_;
};

}  // namespace hibbench
