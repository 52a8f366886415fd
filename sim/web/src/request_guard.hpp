// Who may use the page: a browser on this machine that was given the token.
// A page of another site the browser opens can send requests here too; the
// Host header keeps out names that resolve to us by a trick of DNS, the
// Origin header keeps out other sites' scripts, and the token keeps out
// everything that was not handed the address.
#pragma once

#include <cstdint>
#include <string>

namespace pigd::sim {

class RequestGuard {
 public:
  // `bound` is the address the server listens on; `token` the secret.
  RequestGuard(std::string bound, uint16_t port, std::string token);

  struct Verdict {
    int status = 200;     // 200, or the refusal: 403, 421
    std::string message;  // why, for the page and for curl
  };
  // `host` and `origin` are the headers ("" when absent); `token` what the
  // request carries ("" when none); `needs_token` for the data and actions.
  Verdict check(const std::string& host, const std::string& origin, const std::string& token, bool needs_token) const;

  const std::string& token() const { return token_; }
  // The address a browser on this machine opens: "127.0.0.1:8080".
  std::string address_for_browser() const;

 private:
  bool host_allowed(const std::string& host) const;

  std::string bound_;
  uint16_t port_;
  std::string token_;
};

// A token: 32 hexadecimal digits from the system's random source.
std::string random_token();
// Whether `token` is fit to be one (16-128 letters, digits, '-' or '_').
bool valid_token(const std::string& token);

}  // namespace pigd::sim
