// What a character display shows at one moment: the character codes in its
// cells, the cursor, the user-defined glyphs and the backlight. The
// controller fills it in; the renderers draw it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigd::sim {

struct LcdFrame {
  unsigned columns = 16;
  unsigned rows = 2;
  std::vector<uint8_t> codes;  // rows * columns character codes, row by row; blank cells are 0x20
  bool display_on = false;
  bool backlight = false;
  int cursor_row = -1;  // the cell the address counter points at, -1 when it is not on the glass
  int cursor_col = -1;
  bool cursor_underline = false;
  bool cursor_blink = false;
  std::array<uint8_t, 64> cgram{};  // glyphs of codes 0-7 (and their copies 8-15), 8 rows each

  uint8_t at(unsigned row, unsigned col) const { return codes[size_t(row) * columns + col]; }
};

}  // namespace pigd::sim
