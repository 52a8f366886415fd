// One client connection's command stream, independent of sockets: bytes in,
// response bytes out. The server feeds it what it reads; the fuzzer feeds it
// arbitrary bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pigsim/board.hpp"

namespace pigsim {

class Session {
 public:
  // `client` numbers the connection in the command record.
  // `send` writes bytes back to the client (responses and, after NOIB, reports).
  using Send = std::function<void(const uint8_t* data, size_t count)>;
  Session(Board& board, int client, Send send);
  ~Session();  // closes the notification handle opened on this connection

  // Consumes bytes as they arrive. Returns false when the connection must be
  // closed (an extension of 65536 bytes or more); the caller then closes it.
  bool feed(const uint8_t* data, size_t count);
  // True while a command is only partly received (a close now is mid-message).
  bool mid_message() const;

 private:
  Board& board_;
  int client_;
  Send send_;
  std::vector<uint8_t> pending_;
  int notify_handle_ = -1;
  void handle(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext, uint32_t p3);
};

}  // namespace pigsim
