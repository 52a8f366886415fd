/*
 * Sockets go from the library's accept loop to the gate, and a whole request comes back through
 * serve, which lets the library parse and answer it over a PageStream. serve returns true only
 * while the connection may take another request.
 */
#include "page_http_server.hpp"

#include <sys/socket.h>

namespace pigd::sim {

PageHttpServer::PageHttpServer(ConnectionGate::Limits limits)
    : gate_(limits, [this](PageConnection& connection, std::string request) {
        return serve(connection, std::move(request));
      }) {
  // The accepting thread only hands sockets to the gate.
  new_task_queue = [] { return new httplib::ThreadPool(2); };
  set_keep_alive_max_count(kRequestsPerConnection);  // as its answers' Keep-Alive header says
  set_keep_alive_timeout(limits.request_ms / 1000);
  set_socket_options([](socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
}

PageHttpServer::~PageHttpServer() { stop_serving(); }

void PageHttpServer::stop_serving() {
  // The gate stops before the library does. The destructor comes here again after an explicit
  // call, so both stops must bear repeating.
  gate_.stop();
  stop();
}

bool PageHttpServer::process_and_close_socket(socket_t sock) {
  gate_.admit(sock);
  return true;
}

bool PageHttpServer::serve(PageConnection& connection, std::string request) {
  PageStream stream(connection, std::move(request), kWriteTimeoutMs);
  // With 99 already served this is the hundredth, so the library is told to close after it.
  const bool last = connection.served + 1 >= kRequestsPerConnection;
  bool closed = false;
  const bool ok = process_request(stream, last, closed, [&connection](httplib::Request& req) {
    req.remote_addr = connection.remote_address;
    req.remote_port = connection.remote_port;
    req.local_addr = connection.local_address;
    req.local_port = connection.local_port;
  });
  return ok && !closed && !last;
}

}  // namespace pigd::sim
