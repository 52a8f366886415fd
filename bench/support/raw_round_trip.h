// One loopback connection to the simulator that times TICK round trips.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "median.h"
#include "pigsim/wire_commands.hpp"

namespace hibbench {

class RawRoundTrip {
 public:
  explicit RawRoundTrip(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawRoundTrip() { ::close(fd_); }
  RawRoundTrip(const RawRoundTrip&) = delete;
  RawRoundTrip& operator=(const RawRoundTrip&) = delete;

  // The median of `count` TICK round trips in µs; 0 if the connection failed.
  double median_tick_us(int count) {
    std::vector<double> samples;
    for (int i = 0; ok_ && i < count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!tick()) return 0;
      samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return median(samples);
  }

 private:
  bool tick() {
    const uint32_t request[4] = {pigsim::wire::kTick, 0, 0, 0};
    if (::send(fd_, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return false;
    uint8_t answer[16];
    size_t got = 0;
    while (got < sizeof answer) {
      const ssize_t n = ::recv(fd_, answer + got, sizeof answer - got, 0);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }

  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace hibbench
