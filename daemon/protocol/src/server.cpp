#include "pigd/server.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "listening_receiver.hpp"
#include "listening_slots.hpp"
#include "pigd/session.hpp"

namespace pigd {

namespace {

// A client that accepts nothing for this long is taken for gone: its
// connection is shut down rather than holding a writer for ever.
constexpr int kSendTimeoutSeconds = 10;

bool send_all(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      ::shutdown(fd, SHUT_RDWR);
      return false;
    }
    data += sent;
    count -= size_t(sent);
  }
  return true;
}

// What the socket takes without waiting: bytes written, 0 when it would wait
// or fails (the blocking send that follows finds the failure).
size_t send_now(int fd, const uint8_t* data, size_t count) {
  for (;;) {
    const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return size_t(sent);
    if (errno != EINTR) return 0;
  }
}

}  // namespace

struct Server::Impl {
  struct Connection {
    int fd = -1;  // guarded by Impl::mutex; -1 once closed
    bool finished = false;
    std::thread thread;
  };

  explicit Impl(DaemonBackend& b) : backend(b) {}

  bool listen_on(const std::string& address, uint16_t wanted_port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(wanted_port);
    const int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
      error = "cannot resolve address " + address + ": " + ::gai_strerror(rc);
      return false;
    }
    std::string last_error = "no usable address";
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
      const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) {
        last_error = std::strerror(errno);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        last_error = std::strerror(errno);
        ::close(fd);
        continue;
      }
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
      port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      listen_fd = fd;
      break;
    }
    ::freeaddrinfo(found);
    if (listen_fd < 0) {
      error = "cannot listen on " + address + ":" + service + ": " + last_error;
      return false;
    }
    return true;
  }

  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (stopping.load()) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      timeval timeout{kSendTimeoutSeconds, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

      std::lock_guard<std::mutex> lock(mutex);
      reap_finished();
      if (stopping.load()) {
        ::close(fd);
        return;
      }
      if (refuse_over_limit(fd)) continue;
      auto connection = std::make_shared<Connection>();
      connection->fd = fd;
      const int client = next_client++;
      connection->thread = std::thread([this, connection, fd, client] { serve(*connection, fd, client); });
      connections.push_back(std::move(connection));
    }
  }

  // Needs `mutex`. Closes `fd` at once when the connections open reach the
  // limit; the first refusal of a run of them is told, the next run's first
  // once the count has dropped below the limit again.
  bool refuse_over_limit(int fd) {
    int open = 0;
    for (const auto& connection : connections)
      if (!connection->finished) ++open;
    if (max_connections <= 0 || open < max_connections) {
      refusing = false;
      return false;
    }
    ::close(fd);
    if (!refusing && notice)
      notice("refusing connections: " + std::to_string(open) + " clients are connected, the most --max-clients allows");
    refusing = true;
    return true;
  }

  // Needs `mutex`.
  void reap_finished() {
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->finished) {
        (*it)->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }

  void serve(Connection& connection, int fd, int client) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    ++open_connections;
    {
      Session session(
          backend, client, [fd](const uint8_t* data, size_t count) { send_all(fd, data, count); },
          [fd](const uint8_t* data, size_t count) { return send_now(fd, data, count); });
      // What a connection holds is what it has received: a small buffer here,
      // and the session keeps only the command still being received.
      uint8_t buffer[4096];
      ListeningReceiver receiver(fd, listening);
      for (;;) {
        const ssize_t got = receiver.receive(buffer, sizeof buffer);
        if (got <= 0) break;
        if (!session.feed(buffer, size_t(got))) break;
      }
      // Unblocks the notification writer before the session waits for it.
      ::shutdown(fd, SHUT_RDWR);
    }
    std::lock_guard<std::mutex> lock(mutex);
    ::close(fd);
    connection.fd = -1;
    connection.finished = true;
    --open_connections;
  }

  void stop() {
    if (stopping.exchange(true)) {
      // A second stop (the destructor after stop()) still waits for the first.
      std::lock_guard<std::mutex> lock(stop_mutex);
      return;
    }
    std::lock_guard<std::mutex> stop_lock(stop_mutex);
    if (listen_fd >= 0) ::shutdown(listen_fd, SHUT_RDWR);
    if (acceptor.joinable()) acceptor.join();
    if (listen_fd >= 0) ::close(listen_fd);
    std::list<std::shared_ptr<Connection>> all;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& connection : connections)
        if (connection->fd >= 0) ::shutdown(connection->fd, SHUT_RDWR);
      all.swap(connections);
    }
    // A connection inside a long transfer (hours, for a bit-banged one at 50
    // baud) or inside MICS or MILS ends now; again until each is done, for one
    // that was only about to begin its transfer or its sleep.
    for (auto& connection : all) {
      for (;;) {
        backend.system().interrupt_waits();
        backend.system().wake_sleepers();
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (connection->finished) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      connection->thread.join();
    }
  }

  DaemonBackend& backend;
  std::string error;
  uint16_t port = 0;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<int> open_connections{0};
  std::mutex stop_mutex;
  std::mutex mutex;
  std::list<std::shared_ptr<Connection>> connections;
  int max_connections = 0;  // 0: no limit
  bool refusing = false;
  std::function<void(const std::string&)> notice;
  ListeningSlots listening;
  int next_client = 1;
  std::thread acceptor;
};

Server::Server(DaemonBackend& backend, const std::string& address, uint16_t port) : impl_(std::make_unique<Impl>(backend)) {
  if (impl_->listen_on(address, port)) impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

Server::~Server() { stop(); }

bool Server::ok() const { return impl_->error.empty(); }
const std::string& Server::error() const { return impl_->error; }
uint16_t Server::port() const { return impl_->port; }
void Server::stop() { impl_->stop(); }
void Server::limit_connections(int max, std::function<void(const std::string&)> notice) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->max_connections = max;
  impl_->notice = std::move(notice);
}
void Server::listen_ahead(uint32_t window_us) { impl_->listening.set_window_us(window_us); }
uint32_t Server::listen_ahead_us() const { return impl_->listening.window_us(); }
int Server::connection_count() const { return impl_->open_connections.load(); }

}  // namespace pigd
