// The daemon's byte order: every word on the socket, in an extension, a reply
// or a report is little-endian, whatever the host's order.
#pragma once

#include <cstdint>

namespace pigd {
namespace wire {

constexpr uint16_t load_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint32_t load_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_u16(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

inline void store_u32(uint8_t* p, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

}  // namespace wire
}  // namespace pigd
