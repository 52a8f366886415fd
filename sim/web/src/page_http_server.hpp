// The HTTP library's server with the page's own connection handling: the
// library accepts and answers, the gate (connection_gate.hpp) holds each
// connection while its request arrives and hands it back whole. Only a
// plain SO_REUSEADDR is set on the listening socket, so a port another
// program listens on is refused rather than shared.
#pragma once

#include <httplib.h>

#include "connection_gate.hpp"
#include "page_stream.hpp"

namespace pigd::sim {

class PageHttpServer : public httplib::Server {
 public:
  static constexpr int kWriteTimeoutMs = 5000;
  static constexpr int kRequestsPerConnection = 100;

  explicit PageHttpServer(ConnectionGate::Limits limits);
  ~PageHttpServer() override;

  // Stops accepting and shuts every connection down; waits for no client.
  void stop_serving();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool serve(PageConnection& connection, std::string request);

  ConnectionGate gate_;
};

}  // namespace pigd::sim
