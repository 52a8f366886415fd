// Pictures of a character display's frame: rows of text, a framed box for a
// terminal, and a PNG file drawn with the simulator's own 5x8 font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pigsim/lcd_frame.hpp"

namespace pigd::sim {

// One string per row, `columns` characters each. Printable ASCII shows as
// itself, any other code as '?'.
std::vector<std::string> frame_text(const LcdFrame& frame);

// The rows inside a frame, then `caption` on a line of its own. The frame is
// drawn with '#' while the backlight is on and with '+', '-' and '|' while
// it is off. Every line ends with '\n'.
std::string frame_box(const LcdFrame& frame, const std::string& caption);

// A PNG picture: dark dots on a lit background while the backlight is on, on
// a dim one while it is off; codes 0-15 from the user-defined glyphs; the
// cursor as an underline, or as a solid block while blinking is on.
std::vector<uint8_t> frame_png(const LcdFrame& frame);
bool write_frame_png(const LcdFrame& frame, const std::string& path, std::string& error);

}  // namespace pigd::sim
