// One client connection's command stream, independent of sockets: bytes in,
// response bytes out. The server feeds it what it reads; the fuzzer feeds it
// arbitrary bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pigsim/board.hpp"

namespace pigsim {

// Command numbers of the daemon's socket protocol that the simulator serves.
enum Command : uint32_t {
  kCmdModes = 0,
  kCmdModeg = 1,
  kCmdPud = 2,
  kCmdRead = 3,
  kCmdWrite = 4,
  kCmdWdog = 9,
  kCmdBr1 = 10,
  kCmdBr2 = 11,
  kCmdBc1 = 12,
  kCmdBc2 = 13,
  kCmdBs1 = 14,
  kCmdBs2 = 15,
  kCmdTick = 16,
  kCmdHwver = 17,
  kCmdNb = 19,
  kCmdNp = 20,
  kCmdNc = 21,
  kCmdPigpv = 26,
  kCmdTrig = 37,
  kCmdI2co = 54,
  kCmdI2cc = 55,
  kCmdI2cwd = 57,
  kCmdHc = 85,
  kCmdHp = 86,
  kCmdFg = 97,
  kCmdFn = 98,
  kCmdNoib = 99,
};

// Extensions of this many bytes or more make the daemon drop the connection.
constexpr uint32_t kMaxExtension = 65535;
// The answer to a command the simulator does not know.
constexpr int32_t kUnknownCommand = -88;

class Session {
 public:
  // `client` numbers the connection in the command record.
  // `send` writes bytes back to the client (responses and, after NOIB, reports).
  // It is called by one thread at a time, from the feeding thread (responses)
  // and from the notification handle's writer thread (reports).
  using Send = std::function<void(const uint8_t* data, size_t count)>;
  Session(Board& board, int client, Send send);
  ~Session();  // closes the notification handle opened on this connection
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Consumes bytes as they arrive. Returns false when the connection must be
  // closed (an extension of 65536 bytes or more); the caller then closes it.
  // Once it has returned false it ignores further bytes.
  bool feed(const uint8_t* data, size_t count);
  // True while a command is only partly received (a close now is mid-message).
  bool mid_message() const;

 private:
  struct Outlet;

  int32_t execute(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext);
  int32_t open_notification();
  void handle(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext, uint32_t p3);
  void respond(uint32_t cmd, uint32_t p1, uint32_t p2, int32_t result);

  Board& board_;
  int client_;
  std::shared_ptr<Outlet> outlet_;
  std::vector<uint8_t> pending_;
  bool closed_ = false;
  // Notification handles opened by NOIB on this connection, with their serials.
  std::vector<std::pair<int, uint64_t>> notify_handles_;
};

}  // namespace pigsim
