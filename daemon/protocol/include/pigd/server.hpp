// The daemon's socket interface over a backend: one thread per connection,
// commands answered strictly in order, notification handles and reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pigd/daemon_backend.hpp"

namespace pigd {

class Server {
 public:
  // Binds and listens at once; port 0 picks a free port (see port()).
  // On failure error() says why and port() is 0.
  Server(DaemonBackend& backend, const std::string& address = "127.0.0.1", uint16_t port = 8888);
  ~Server();  // stops: closes the listener and every connection, joins threads
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const;
  const std::string& error() const;
  uint16_t port() const;
  void stop();
  // Connections currently open.
  int connection_count() const;
  // At most `max` connections at once (0: no limit); one more is closed as
  // soon as it is accepted, and `notice` is told in a line when refusing
  // begins.
  void limit_connections(int max, std::function<void(const std::string&)> notice);
  // After answering a client whose commands come back to back, a connection
  // keeps polling its socket for up to `window_us` (default 200) before it
  // sleeps, so the next command is not held up by the thread's wake-up,
  // where that brings the client's commands in sooner; a few connections at
  // a time (a quarter of the cores) do so. 0 turns it off.
  void listen_ahead(uint32_t window_us);
  uint32_t listen_ahead_us() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pigd
