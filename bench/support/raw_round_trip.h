// One loopback connection to the simulator that speaks the socket protocol by
// hand: commands and their answers, the bytes a notification handle sends,
// and timed TICK round trips.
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
#include "pigd/wire_message.hpp"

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

  bool ok() const { return ok_; }
  int fd() const { return fd_; }

  // One request and its answer; false if the exchange failed.
  bool round_trip(uint32_t cmd, uint32_t p1 = 0) {
    uint8_t answer[pigd::wire::kHeaderBytes];
    return exchange(cmd, p1, 0, answer);
  }

  // One request and its answer's result, or INT32_MIN if the exchange failed.
  int32_t command(uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0) {
    uint8_t answer[pigd::wire::kHeaderBytes];
    if (!exchange(cmd, p1, p2, answer)) return INT32_MIN;
    return pigd::wire::AnswerHeader::decode(answer).result;
  }

  // Exactly `count` bytes into `data`; false if the connection ended first.
  bool receive(uint8_t* data, size_t count) {
    size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(fd_, data + got, count - got, 0);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return true;
  }

  // The median of `count` TICK round trips in µs; 0 if the connection failed.
  double median_tick_us(int count) {
    std::vector<double> samples;
    for (int i = 0; ok_ && i < count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!round_trip(pigd::wire::kTick)) return 0;
      samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return median(samples);
  }

 private:
  bool exchange(uint32_t cmd, uint32_t p1, uint32_t p2, uint8_t (&answer)[pigd::wire::kHeaderBytes]) {
    uint8_t request[pigd::wire::kHeaderBytes];
    pigd::wire::RequestHeader{cmd, p1, p2, 0}.encode(request);
    if (::send(fd_, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return false;
    return receive(answer, sizeof answer);
  }

  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace hibbench
