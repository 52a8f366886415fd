// The page's HTTP server (cpp-httplib): the page's files, its stream of
// server-sent events, its actions and the saved session, each request
// checked by the guard first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "frame_builder.hpp"
#include "part_panel.hpp"
#include "request_guard.hpp"

namespace pigd::sim {

class PageHttpServer;

class WebServer {
 public:
  // Pages that may read the stream at once; one more is refused with 503.
  static constexpr int kMaxPages = 32;
  // A request's body (a script line) is at most this long.
  static constexpr size_t kMaxBodyBytes = 4096;
  // A request's headers: at most this many, and this many bytes with its line.
  static constexpr size_t kMaxHeaders = 64;
  static constexpr size_t kMaxHeadBytes = 16384;
  // What an error message quotes of a request at most.
  static constexpr size_t kEchoBytes = 80;

  WebServer(FrameBuilder& frames, PartPanel& panel);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts serving; false with `error` when it cannot listen (the
  // system's reason: the port is in use, the address is not this machine's).
  bool start(const std::string& address, uint16_t port, const std::string& token, std::string& error);
  uint16_t port() const { return port_; }
  const RequestGuard& guard() const { return *guard_; }
  // Closes every connection and ends at once, whatever the clients do.
  void stop();

 private:
  void add_routes();

  FrameBuilder& frames_;
  PartPanel& panel_;
  std::unique_ptr<PageHttpServer> http_;
  std::unique_ptr<RequestGuard> guard_;
  std::atomic<int> pages_{0};
  std::atomic<bool> stopping_{false};
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace pigd::sim
