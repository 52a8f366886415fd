// The simulator's own 5x8 dot font for printable ASCII, drawn for the
// display's pictures: 7 rows of glyph and an empty 8th row (the cursor's).
#pragma once

#include <cstdint>

namespace pigd::sim {

// Eight rows, top first; bit 4 is the leftmost of the five dots. Codes
// outside 0x20-0x7E get an outlined box.
const uint8_t* lcd_glyph(uint8_t code);

}  // namespace pigd::sim
