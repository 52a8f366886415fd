// The connections to the page's server, from their accept to their close. A
// connection costs no thread while its request arrives: one thread watches
// them all and hands a request to a worker only once it is whole, so a
// client that sends a byte at a time holds nothing but its socket. Each
// request must arrive within a deadline and within the framer's limits; a
// client address may hold only so many connections, and past that its
// oldest one still sending a request goes first. Stopping shuts every
// connection down at once, so no worker waits on a client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "page_connection.hpp"
#include "request_framer.hpp"

namespace httplib {
class ThreadPool;
}

namespace pigd::sim {

class ConnectionGate {
 public:
  struct Limits {
    int per_address = 64;     // connections one client address may hold
    int total = 256;          // connections at once, from everyone
    int request_ms = 10000;   // for a whole request, from the connection's start or its previous answer
    int closing_ms = 2000;    // a refused client is read from, and its input dropped, this long
    int refused_kept = 128;   // clients refused at the door that are read from so; past that, closed at once
    int workers = 40;         // requests answered at once (a page's stream holds one all along)
    RequestFramer::Limits request;
  };
  // Answers one whole request on a worker thread; true keeps the connection
  // open for another.
  using Serve = std::function<bool(PageConnection& connection, std::string request)>;

  ConnectionGate(Limits limits, Serve serve);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Takes over a socket just accepted.
  void admit(int fd);
  // Shuts every connection down, and returns once the workers are done.
  void stop();

 private:
  using Connection = std::shared_ptr<PageConnection>;

  void run();
  void receive_locked(const Connection& connection);
  void advance_locked(const Connection& connection);
  void refuse_locked(const Connection& connection, int status, const std::string& reason);
  void close_locked(const Connection& connection);
  void turn_away_locked(const Connection& connection, const std::string& reason);
  bool make_room_locked(const Connection& newcomer);
  void served(const Connection& connection, bool keep);
  void wake();

  Limits limits_;
  Serve serve_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::map<int, Connection> open_;
  std::map<std::string, int> per_address_;
  int counted_ = 0;        // the connections the limits count
  int refused_kept_ = 0;   // refused at the door, closing
  int wake_fd_ = -1;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::thread thread_;
};

}  // namespace pigd::sim
