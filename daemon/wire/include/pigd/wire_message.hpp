// A request's header and an answer's header, as 16 bytes on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/wire_bytes.hpp"
#include "pigd/wire_commands.hpp"

namespace pigd {
namespace wire {

// Both headers are four words.
struct HeaderWords {
  uint32_t w[4];

  void encode(uint8_t* out) const {
    for (size_t i = 0; i < 4; ++i) store_u32(out + 4 * i, w[i]);
  }
  static HeaderWords decode(const uint8_t* in) {
    return {{load_u32(in), load_u32(in + 4), load_u32(in + 8), load_u32(in + 12)}};
  }
};

// cmd, p1, p2, and p3: how many bytes of extension follow.
struct RequestHeader {
  uint32_t cmd = 0, p1 = 0, p2 = 0, p3 = 0;

  void encode(uint8_t* out) const { HeaderWords{{cmd, p1, p2, p3}}.encode(out); }
  static RequestHeader decode(const uint8_t* in) {
    const HeaderWords words = HeaderWords::decode(in);
    return {words.w[0], words.w[1], words.w[2], words.w[3]};
  }
};

// The request's cmd, p1 and p2 again, and the result: an error code (< 0),
// a value, or for the commands that answer with data the count of bytes that
// follow.
struct AnswerHeader {
  uint32_t cmd = 0, p1 = 0, p2 = 0;
  int32_t result = 0;

  void encode(uint8_t* out) const { HeaderWords{{cmd, p1, p2, uint32_t(result)}}.encode(out); }
  static AnswerHeader decode(const uint8_t* in) {
    const HeaderWords words = HeaderWords::decode(in);
    return {words.w[0], words.w[1], words.w[2], int32_t(words.w[3])};
  }
  // How many bytes of data follow this answer's header.
  size_t data_bytes() const { return answer_has_data(cmd) && result > 0 ? size_t(result) : 0; }
};

// A whole request: its header (p3 = the extension's size) and the extension.
inline std::vector<uint8_t> request_bytes(uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0,
                                          const std::vector<uint8_t>& extension = {}) {
  std::vector<uint8_t> bytes(kHeaderBytes + extension.size());
  RequestHeader{cmd, p1, p2, uint32_t(extension.size())}.encode(bytes.data());
  for (size_t i = 0; i < extension.size(); ++i) bytes[kHeaderBytes + i] = extension[i];
  return bytes;
}

}  // namespace wire
}  // namespace pigd
