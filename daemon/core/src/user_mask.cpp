/*
 * Turns a board's revision number into a 64-bit mask with one bit per line, the default set of
 * lines a client may change. Small revisions are matched by value; larger ones are split into bit
 * fields by new_style_mask.
 */
#include "pigd/user_mask.hpp"

namespace pigd {

namespace {

constexpr uint64_t kUnknown = 0x0FFFFFFCull;        // 2-27
constexpr uint64_t kTwoToTwentySeven = 0x0FFFFFFCull;  // the 3B, 3B+, 3A+ and 4B
constexpr uint64_t kTypeOne = 0x03E7CF93ull;        // the first boards with 26 pins
constexpr uint64_t kTypeTwo = 0xFBC7CF9Cull;        // 26 pins and the P5 header
constexpr uint64_t kFortyPins = 0x0080480FFFFFFCull;  // 2-27, 35, 38, 47
constexpr uint64_t kCompute = 0x00FFFFFFFFFFFFull;  // 0-47
constexpr uint64_t kZero = 0x0080000FFFFFFCull;     // 2-27, 47

uint64_t new_style_mask(uint32_t revision) {
  if (((revision >> 12) & 0xF) > 3) return kUnknown;  // no processor the daemon knows
  switch ((revision >> 4) & 0xFF) {
    case 0: case 1: return kTypeTwo;
    case 2: case 3: case 4: return kFortyPins;
    case 6: case 10: case 16: return kCompute;
    case 8: case 13: case 14: case 17: return kTwoToTwentySeven;
    case 9: case 12: return kZero;
    default: return kUnknown;
  }
}

}  // namespace

uint64_t default_user_mask_of(uint32_t revision) {
  revision &= 0xFFFFFF;
  if (revision == 0) return kUnknown;
  if (revision <= 3) return kTypeOne;
  if (revision <= 15) return kTypeTwo;
  // Must come before the next test, whose range also takes in 17 and 20.
  if (revision == 17 || revision == 20) return kCompute;
  if (revision <= 21) return kFortyPins;
  return new_style_mask(revision);
}

}  // namespace pigd
