// A client that speaks the daemon's socket protocol by hand, for tests that
// check exact requests, answers and reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pigd/wire_report.hpp"

namespace hibtest {

struct RawResponse {
  bool ok = false;  // a whole 16-byte answer arrived in time
  uint32_t cmd = 0, p1 = 0, p2 = 0;
  int32_t result = 0;
};

using RawReport = pigd::wire::Report;

// Four little-endian bytes: the extension of TRIG, I2CO, HP, FN.
std::vector<uint8_t> u32_ext(uint32_t value);

class RawClient {
 public:
  RawClient() = default;
  explicit RawClient(uint16_t port) { connect(port); }
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connect(uint16_t port);
  bool connected() const { return fd_ >= 0; }
  void close();

  // Sends one request (p3 = the extension's size) and reads its answer.
  RawResponse command(uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0, const std::vector<uint8_t>& ext = {},
                      double timeout_s = 5.0);
  bool send_raw(const void* data, size_t count);
  bool send_raw(const std::vector<uint8_t>& bytes) { return send_raw(bytes.data(), bytes.size()); }
  // Sends a 16-byte header with any p3, without an extension.
  bool send_header(uint32_t cmd, uint32_t p1, uint32_t p2, uint32_t p3);
  RawResponse read_response(double timeout_s = 5.0);
  std::optional<RawReport> read_report(double timeout_s = 5.0);
  bool read_exact(void* data, size_t count, double timeout_s);
  // True once the server has closed the connection (reads give end of file).
  bool wait_closed(double timeout_s = 5.0);

 private:
  int fd_ = -1;
};

}  // namespace hibtest
