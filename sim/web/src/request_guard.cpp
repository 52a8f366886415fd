/*
 * Judges a request by its Host, its Origin and its token, in that order, and answers with the
 * first refusal or a default verdict of 200. Host has to pass first, because Origin is then
 * compared with that same Host. The bound address and port decide which hosts are accepted, so the
 * port must be the one really listened on. Checking changes nothing in the guard.
 */
#include "request_guard.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <random>

#include "json_text.hpp"

namespace pigd::sim {

namespace {

// An IPv6 address counts only in the brackets a Host header puts round it, which are taken off
// before inet_pton sees it.
bool is_ip_literal(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return true;
  return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
         inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1;
}

bool is_wildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

std::string bracketed(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// Constant time, so the token cannot be guessed a byte at a time.
bool same_secret(const std::string& a, const std::string& b) {
  // Only a different length ends the comparison early; with equal lengths the loop reads every
  // byte, wherever the first difference is.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

RequestGuard::RequestGuard(std::string bound, uint16_t port, std::string token)
    : bound_(std::move(bound)), port_(port), token_(std::move(token)) {}

std::string RequestGuard::address_for_browser() const {
  // A wildcard is an address to listen on, not one to open, so the loopback address of the same
  // family is shown.
  const std::string host = bound_ == "0.0.0.0" ? "127.0.0.1" : bound_ == "::" ? "::1" : bound_;
  return bracketed(host) + ":" + std::to_string(port_);
}

bool RequestGuard::host_allowed(const std::string& host) const {
  const size_t colon = host.rfind(':');
  // In "[::1]" the last colon lies inside the brackets, which the ']' after it gives away;
  // "[::1]:8080" splits into "[::1]" and "8080".
  if (colon == std::string::npos || host.find(']', colon) != std::string::npos) return false;  // the port is required
  const std::string name = host.substr(0, colon);
  if (host.substr(colon + 1) != std::to_string(port_)) return false;
  if (name == "localhost" || name == "127.0.0.1" || name == "[::1]" || name == bracketed(bound_)) return true;
  // Listening on every address, any of this machine's addresses may be
  // used, but only as a number: a name could be anyone's.
  return is_wildcard(bound_) && is_ip_literal(name);
}

RequestGuard::Verdict RequestGuard::check(const std::string& host, const std::string& origin, const std::string& token,
                                          bool needs_token) const {
  if (!host_allowed(host))
    return {421, "this server answers only to its own address (" + address_for_browser() + "), not to Host '" +
                     echo_prefix(host, 80) + "'"};
  // A request with no Origin passes, as plain navigation and curl send none. The literal "null"
  // that browsers send for opaque origins does not match and is refused.
  if (!origin.empty() && origin != "http://" + host)
    return {403, "requests from another site's page (Origin '" + echo_prefix(origin, 80) + "') are refused"};
  if (needs_token && !same_secret(token, token_))
    return {403, token.empty() ? "this needs the page's token: open the address pigpiod-sim printed"
                               : "wrong token: open the address pigpiod-sim printed (the simulator was restarted?)"};
  return {};
}

std::string random_token() {
  std::random_device source;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const uint32_t word = source();
    for (int k = 0; k < 4; ++k) {
      token += kHex[(word >> (8 * k)) & 15];
      token += kHex[(word >> (8 * k + 4)) & 15];
    }
  }
  return token;
}

// These characters need no escaping in a URL, and the printed page address relies on that when it
// appends the token as it stands.
bool valid_token(const std::string& token) {
  if (token.size() < 16 || token.size() > 128) return false;
  for (char c : token)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace pigd::sim
