// Where one HTTP request ends in the bytes a connection has sent, found as
// they arrive: the request line and headers, then a body of Content-Length
// bytes or in chunks. The page's server hands a request on only once it is
// whole, so a client that sends slowly holds no thread; and the limits are
// checked here, as the bytes come, before anything is kept of a request
// too large to serve.
#pragma once

#include <cstddef>
#include <string>

namespace pigd::sim {

class RequestFramer {
 public:
  struct Limits {
    size_t header_count = 64;   // header lines after the request line
    size_t head_bytes = 16384;  // request line and headers together
    size_t body_bytes = 4096;   // the body's content, chunked or not
  };

  enum class State { kNeedMore, kComplete, kRefused };

  explicit RequestFramer(Limits limits) : limits_(limits) {}

  // Goes on through `bytes`, everything received for this request from its
  // first byte (earlier calls saw a beginning of the same bytes).
  State scan(const std::string& bytes);

  State state() const { return state_; }
  // Once kComplete: how many bytes of the buffer the request takes.
  size_t length() const { return pos_; }
  // Once kRefused: the HTTP status (400, 413, 414, 431) and why.
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // Whether its head is whole.
  bool head_done() const { return phase_ != Phase::kHead; }
  // The head asked for "100 Continue" before its body.
  bool expects_continue() const { return expects_continue_; }

 private:
  enum class Phase { kHead, kFixedBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDone };

  void take_header(const std::string& line);
  void take_chunk_size(const std::string& line);
  State refuse(int status, std::string reason);

  Limits limits_;
  State state_ = State::kNeedMore;
  Phase phase_ = Phase::kHead;
  size_t pos_ = 0;           // bytes looked at so far
  size_t lines_ = 0;         // lines of the head so far
  size_t remaining_ = 0;     // of the fixed body or the current chunk
  size_t body_ = 0;          // content bytes so far
  size_t trailer_bytes_ = 0;
  bool has_length_ = false;
  bool chunked_ = false;
  bool expects_continue_ = false;
  int status_ = 0;
  std::string reason_;
};

}  // namespace pigd::sim
