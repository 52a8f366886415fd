// One client connection's command stream, independent of sockets: bytes in,
// response bytes out. The server feeds it what it reads; the fuzzer feeds it
// arbitrary bytes. Each command goes to its handler in the command table
// (command_table.hpp); a number without one answers "unknown command".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pigd/daemon_backend.hpp"
#include "pigd/wire_message.hpp"

namespace pigd {

class Session {
 public:
  // `client` numbers the connection in the command record.
  // `send` writes bytes back to the client (responses and, after NOIB, reports).
  // It is called by one thread at a time, from the feeding thread (responses)
  // and from the notification handle's writer thread (reports).
  using Send = std::function<void(const uint8_t* data, size_t count)>;
  // `try_send`, when given, writes what the connection takes at once and
  // never waits: the number of bytes written (0 when it would have to wait or
  // fails). With it reports may be written by the thread that made them (see
  // ReportDirectSink); it is called under the same rule as `send`.
  using TrySend = std::function<size_t(const uint8_t* data, size_t count)>;
  Session(DaemonBackend& backend, int client, Send send, TrySend try_send = {});
  ~Session();  // closes the notification handle opened on this connection
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Consumes bytes as they arrive. Returns false when the connection must be
  // closed (an extension of 65536 bytes or more); the caller then closes it.
  // Once it has returned false it ignores further bytes.
  bool feed(const uint8_t* data, size_t count);
  // True while a command is only partly received (a close now is mid-message).
  bool mid_message() const;
  // The memory the command still being received takes: about what has come
  // of it, whatever its header promises.
  size_t held_bytes() const { return pending_.capacity(); }

  // What the command families use of the connection itself.
  DaemonBackend& backend() { return backend_; }
  // Opens a notification handle whose reports go out on this connection and
  // which closes with it (NOIB). Returns the handle or the daemon's code.
  int32_t open_notification();

 private:
  struct Outlet;

  void handle(const wire::RequestHeader& request, const std::vector<uint8_t>& ext);
  // Needs the outlet's lock.
  void send_answer(uint32_t cmd, uint32_t p1, uint32_t p2, int32_t result, const std::vector<uint8_t>& reply);

  DaemonBackend& backend_;
  int client_;
  std::shared_ptr<Outlet> outlet_;
  std::vector<uint8_t> pending_;
  bool closed_ = false;
  // Notification handles opened by NOIB on this connection, with their serials.
  std::vector<std::pair<int, uint64_t>> notify_handles_;
};

}  // namespace pigd
