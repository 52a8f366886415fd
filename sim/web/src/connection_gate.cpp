/*
 * Accepted sockets enter through admit(), which files them in a map keyed by descriptor and makes
 * room when a limit is passed. One thread polls those that are not being answered, collects their
 * bytes and passes them to the framer; a complete request goes to the worker pool, and served()
 * then closes the connection or returns it to the polling thread. Map, phases and counters are
 * shared under one mutex, which the methods ending in _locked expect to be held already. It is
 * released while polling and while a request is answered, so neither holds up the other
 * connections.
 */
#include "connection_gate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pigd::sim {

namespace {

using Clock = PageConnection::Clock;

// How much a refused client may still send before it is cut off.
constexpr size_t kDiscardBytes = 1 << 20;

// Numeric forms only, so no name lookup can delay the accept. When the address cannot be turned
// into text, host and port keep what they had.
void describe_address(const sockaddr_storage& address, std::string& host, int& port) {
  char name[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    host = name;
    port = std::atoi(service);
  }
}

const char* status_text(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// One try, never waiting: the client that is refused gets the answer if its
// socket takes it.
void send_answer(int fd, int status, const std::string& reason) {
  const std::string body = reason + "\n";
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) +
                             "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
                             "close\r\n\r\n" + body;
  // Callers hold the gate's mutex here, so a blocking send would stall every connection.
  // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE, which would end the
  // process by default.
  [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// The thread is the last member declared and so the last one initialised: run() starts at once and
// needs the mutex, the map and the wake descriptor to exist already.
ConnectionGate::ConnectionGate(Limits limits, Serve serve)
    : limits_(limits),
      serve_(std::move(serve)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      workers_(std::make_unique<httplib::ThreadPool>(size_t(limits.workers))),
      thread_([this] { run(); }) {}

ConnectionGate::~ConnectionGate() {
  stop();
  ::close(wake_fd_);
}

// Makes poll() return so that run() rebuilds its list. An eventfd adds up what is written to it,
// so several wakes before the thread gets to run count as one.
void ConnectionGate::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ConnectionGate::admit(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto connection = std::make_shared<PageConnection>();
  connection->fd = fd;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    describe_address(address, connection->remote_address, connection->remote_port);
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    describe_address(address, connection->local_address, connection->local_port);
  connection->opened = Clock::now();
  connection->deadline = connection->opened + std::chrono::milliseconds(limits_.request_ms);
  connection->framer = std::make_unique<RequestFramer>(limits_.request);

  std::lock_guard<std::mutex> lock(mutex_);
  // stop() may already have gone through the map, and nobody would close a socket added after
  // that.
  if (stopping_) {
    ::close(fd);
    return;
  }
  // The newcomer is counted before room is made, so the limits are compared with ">": with 64
  // allowed per address, the 65th connection makes the count 65 and one has to go.
  open_[fd] = connection;
  ++per_address_[connection->remote_address];
  ++counted_;
  if (!make_room_locked(connection))
    turn_away_locked(connection, "too many connections from " + connection->remote_address + " at once");
  wake();
}

// Returns false when nobody else could be turned away and the newcomer itself must go, for
// instance when all 64 others of its address are being answered. The address is checked first,
// because turning one away there also lowers the total and may settle the second check.
bool ConnectionGate::make_room_locked(const Connection& newcomer) {
  // The oldest other connection that is not being answered, of the same
  // address or of anyone.
  auto turn_away_oldest = [&](bool same_address) {
    Connection oldest;
    for (const auto& [fd, connection] : open_) {
      // A connection being served has a worker using its socket, and one no longer counted would
      // free no place.
      if (connection == newcomer || connection->phase == PageConnection::Phase::kServing || !connection->counted)
        continue;
      if (same_address && connection->remote_address != newcomer->remote_address) continue;
      if (!oldest || connection->opened < oldest->opened) oldest = connection;
    }
    if (oldest) turn_away_locked(oldest, "too many connections from " + oldest->remote_address + " at once");
    return bool(oldest);
  };
  if (per_address_[newcomer->remote_address] > limits_.per_address && !turn_away_oldest(true)) return false;
  if (counted_ > limits_.total && !turn_away_oldest(false)) return false;
  return true;
}

void ConnectionGate::turn_away_locked(const Connection& connection, const std::string& reason) {
  // No longer counted; answered and read from a while, as any refusal, while
  // there are not too many of those already.
  connection->counted = false;
  --counted_;
  // Entries that reach zero are erased, or the map would keep one for every address that ever
  // connected.
  if (--per_address_[connection->remote_address] <= 0) per_address_.erase(connection->remote_address);
  ++refused_kept_;
  if (connection->phase == PageConnection::Phase::kClosing) return;  // answered already
  // The count already includes this connection: with 128 allowed, the 129th gets its one try at an
  // answer and is closed without the period of reading on.
  if (refused_kept_ > limits_.refused_kept) {
    send_answer(connection->fd, 503, reason);
    close_locked(connection);
    return;
  }
  refuse_locked(connection, 503, reason);
}

// Does nothing when the descriptor now belongs to another connection or is no longer in the map,
// so a late or repeated call cannot close a stranger's socket. The argument is still used after
// the erase, so it must not refer to the map's own entry.
void ConnectionGate::close_locked(const Connection& connection) {
  auto found = open_.find(connection->fd);
  if (found == open_.end() || found->second != connection) return;
  open_.erase(found);
  // Each connection is in exactly one of the two counts; turn_away_locked moves it from one to the
  // other, and the one to lower here follows from that.
  if (!connection->counted) {
    --refused_kept_;
  } else {
    --counted_;
    if (--per_address_[connection->remote_address] <= 0) per_address_.erase(connection->remote_address);
  }
  ::close(connection->fd);
}

void ConnectionGate::refuse_locked(const Connection& connection, int status, const std::string& reason) {
  send_answer(connection->fd, status, reason);
  // Read on for a while and drop it: closing with unread input would reset
  // the connection, and the client might lose the answer.
  ::shutdown(connection->fd, SHUT_WR);
  connection->phase = PageConnection::Phase::kClosing;
  connection->received.clear();
  connection->deadline = Clock::now() + std::chrono::milliseconds(limits_.closing_ms);
}

// Looks at what has been received so far and moves the connection on: refused, still waiting, or
// handed to a worker. Both receive_locked and served call it, the latter for bytes that were
// already buffered.
void ConnectionGate::advance_locked(const Connection& connection) {
  if (connection->phase != PageConnection::Phase::kReceiving || connection->received.empty()) return;
  RequestFramer& framer = *connection->framer;
  switch (framer.scan(connection->received)) {
    case RequestFramer::State::kRefused:
      refuse_locked(connection, framer.status(), framer.reason());
      return;
    case RequestFramer::State::kNeedMore:
      // A client that sent "Expect: 100-continue" may hold its body back until it gets this
      // interim answer. It is sent once per request; the flag is reset in served().
      if (framer.head_done() && framer.expects_continue() && !connection->continue_sent) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t n =
            ::send(connection->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        connection->continue_sent = true;
      }
      return;
    case RequestFramer::State::kComplete:
      break;
  }
  // Only the framed bytes are taken. With 300 bytes buffered and a request of 200, the other 100
  // stay as the start of the next one.
  std::string request = connection->received.substr(0, framer.length());
  connection->received.erase(0, framer.length());
  // Set before the job is queued and under the lock, so the polling thread leaves the socket alone
  // and the connection's deadline does not run while it is answered.
  connection->phase = PageConnection::Phase::kServing;
  // The job holds its own shared pointer, so the connection object outlives its removal from the
  // map.
  workers_->enqueue([this, connection, request = std::move(request)]() mutable {
    bool keep = false;
    {
      // The lock covers only the look at the flag, since serve_ may run as long as a page's
      // stream. Jobs still queued when the gate stops skip the answer, and served() closes their
      // connections.
      std::unique_lock<std::mutex> lock(mutex_);
      const bool stopping = stopping_;
      lock.unlock();
      if (!stopping) keep = serve_(*connection, std::move(request));
    }
    served(connection, keep);
  });
}

// Runs on the worker once the answer is finished. A kept connection gets a new framer and a new
// deadline, and the wake is needed because the polling thread left this socket out of its list and
// might otherwise sleep on without it.
void ConnectionGate::served(const Connection& connection, bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || !keep) {
    close_locked(connection);
    return;
  }
  ++connection->served;
  connection->phase = PageConnection::Phase::kReceiving;
  connection->framer = std::make_unique<RequestFramer>(limits_.request);
  connection->continue_sent = false;
  connection->deadline = Clock::now() + std::chrono::milliseconds(limits_.request_ms);
  advance_locked(connection);  // a request sent right behind the last one
  wake();
}

// Reads until the socket is empty, the connection closes or its phase changes. An end of input
// counts as the client being gone, so a connection still waiting for its request is closed without
// an answer.
void ConnectionGate::receive_locked(const Connection& connection) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      close_locked(connection);
      return;
    }
    if (connection->phase == PageConnection::Phase::kClosing) {
      connection->discarded += size_t(n);
      if (connection->discarded > kDiscardBytes) {
        close_locked(connection);
        return;
      }
      continue;
    }
    connection->received.append(buffer, size_t(n));
    advance_locked(connection);
    // Once a request is with a worker, further bytes stay in the kernel's buffer, which bounds how
    // much a client can pile up here. After a refusal, the next round of poll() goes on to read
    // and drop them.
    if (connection->phase != PageConnection::Phase::kReceiving) return;
  }
}

// Each round builds the list of sockets afresh under the lock, polls without it, then takes it
// again to read. Entry 0 of both vectors stands for the wake descriptor, so polled[i] and
// watched[i] belong together.
void ConnectionGate::run() {
  std::vector<pollfd> polled;
  std::vector<Connection> watched;
  for (;;) {
    polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
    watched.assign(1, nullptr);
    int timeout_ms = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      const Clock::time_point now = Clock::now();
      std::vector<Connection> expired;
      for (const auto& [fd, connection] : open_) {
        if (connection->phase == PageConnection::Phase::kServing) continue;
        if (now >= connection->deadline) {
          expired.push_back(connection);
          continue;
        }
        polled.push_back(pollfd{fd, POLLIN, 0});
        watched.push_back(connection);
        // The cast cuts off fractions, so 1 is added: 0.4 ms left becomes 1 rather than 0, which
        // would make poll() return at once over and over until the deadline passed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(connection->deadline - now).count() + 1;
        timeout_ms = timeout_ms < 0 ? int(left) : std::min(timeout_ms, int(left));
      }
      // Expired connections are gathered first because closing one erases it from the map being
      // walked. A 408 goes only to a client that had begun a request; an idle one is just closed.
      for (const Connection& connection : expired) {
        if (connection->phase == PageConnection::Phase::kReceiving && !connection->received.empty())
          send_answer(connection->fd, 408, "the request took too long to arrive");
        close_locked(connection);
      }
    }
    const int ready = ::poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    // Reading resets the eventfd to zero; left as it is, it would make every later poll() return
    // immediately.
    if (polled[0].revents) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) break;
    for (size_t i = 1; i < polled.size(); ++i) {
      if (!polled[i].revents) continue;
      const Connection& connection = watched[i];
      // It may have been closed meanwhile, its number given to another.
      auto found = open_.find(connection->fd);
      if (found == open_.end() || found->second != connection) continue;
      if (connection->phase == PageConnection::Phase::kServing) continue;
      receive_locked(connection);
    }
  }
}

// The order matters. Sockets are shut down but not closed while workers may still use them, so
// their numbers cannot be reused; then the polling thread is joined, then the workers, and only
// then is the rest closed. The mutex is free while waiting, because served() needs it to finish.
void ConnectionGate::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // A worker blocked on a client's socket fails at once.
    for (const auto& [fd, connection] : open_) ::shutdown(fd, SHUT_RDWR);
  }
  wake();
  if (thread_.joinable()) thread_.join();
  workers_->shutdown();
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy: close_locked erases the map's own entry.
  while (!open_.empty()) {
    const Connection connection = open_.begin()->second;
    close_locked(connection);
  }
}

}  // namespace pigd::sim
