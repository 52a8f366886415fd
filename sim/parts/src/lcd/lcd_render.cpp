/*
 * Draws a display frame as plain text, as a framed text box and as a PNG image. The text forms use
 * one character a cell, so the box edges line up. The image is laid out in dots first and pixels
 * second: cell_dots gives a cell's pattern with the cursor merged in, and frame_image scales it
 * onto the background. Nothing is kept between calls; the frame alone decides the picture.
 */
#include "pigsim/lcd_render.hpp"

#include "pigsim/lcd_font.hpp"
#include "pigsim/png_writer.hpp"

namespace pigd::sim {

std::vector<std::string> frame_text(const LcdFrame& frame) {
  std::vector<std::string> rows;
  for (unsigned row = 0; row < frame.rows; ++row) {
    std::string line;
    for (unsigned col = 0; col < frame.columns; ++col) {
      const uint8_t code = frame.at(row, col);
      // Codes outside printable ASCII, custom characters among them, show as '?'.
      line += code >= 0x20 && code <= 0x7E ? char(code) : '?';
    }
    rows.push_back(line);
  }
  return rows;
}

std::string frame_box(const LcdFrame& frame, const std::string& caption) {
  const bool lit = frame.backlight;
  const std::string edge = lit ? std::string(frame.columns + 2, '#') : "+" + std::string(frame.columns, '-') + "+";
  const char side = lit ? '#' : '|';
  std::string box = edge + "\n";
  for (const std::string& row : frame_text(frame)) box += side + row + side + "\n";
  return box + edge + "\n" + caption + "\n";
}

namespace {

constexpr unsigned kDotPixels = 4;  // each dot a 3x3 square in a 4x4 cell
constexpr unsigned kMarginDots = 4;
constexpr unsigned kCellWidth = 6;  // 5 dots and a gap
constexpr unsigned kCellHeight = 9;  // 8 dots and a gap

struct Palette {
  uint32_t background, dot_off, dot_on;
};
constexpr Palette kLit = {0xA8D048, 0x98C040, 0x203818};
constexpr Palette kUnlit = {0x4A5434, 0x444E30, 0x161C10};

// The eight rows of dots of a cell, bit 4 leftmost.
void cell_dots(const LcdFrame& frame, unsigned row, unsigned col, uint8_t dots[8]) {
  for (int y = 0; y < 8; ++y) dots[y] = 0;
  // With the display off the cell keeps clear dots, which are still drawn in the dot_off colour.
  if (!frame.display_on) return;
  const uint8_t code = frame.at(row, col);
  // Codes 8 to 15 repeat custom characters 0 to 7: 0x0A picks character 2, which starts at byte
  // 16.
  const uint8_t* glyph = code < 0x10 ? &frame.cgram[(code & 0x07) * 8] : lcd_glyph(code);
  for (int y = 0; y < 8; ++y) dots[y] = glyph[y] & 0x1F;
  if (int(row) == frame.cursor_row && int(col) == frame.cursor_col) {
    // A still picture cannot blink, so the blinking cursor is a solid block, which would cover the
    // underline anyway.
    if (frame.cursor_blink) {
      for (int y = 0; y < 8; ++y) dots[y] = 0x1F;
    } else if (frame.cursor_underline) {
      dots[7] = 0x1F;
    }
  }
}

}  // namespace

namespace {

RgbImage frame_image(const LcdFrame& frame) {
  const Palette& colours = frame.backlight ? kLit : kUnlit;
  // The -1 drops the gap after the last cell. For 16x2 that is 8 + 96 - 1 = 103 by 8 + 18 - 1 = 25
  // dots, or 412 by 100 pixels.
  const unsigned width_dots = 2 * kMarginDots + frame.columns * kCellWidth - 1;
  const unsigned height_dots = 2 * kMarginDots + frame.rows * kCellHeight - 1;
  RgbImage image(width_dots * kDotPixels, height_dots * kDotPixels);
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) image.set(x, y, colours.background);
  }
  for (unsigned row = 0; row < frame.rows; ++row) {
    for (unsigned col = 0; col < frame.columns; ++col) {
      uint8_t dots[8];
      cell_dots(frame, row, col, dots);
      for (unsigned dy = 0; dy < 8; ++dy) {
        for (unsigned dx = 0; dx < 5; ++dx) {
          const bool on = dots[dy] & (0x10 >> dx);
          const unsigned left = (kMarginDots + col * kCellWidth + dx) * kDotPixels;
          const unsigned top = (kMarginDots + row * kCellHeight + dy) * kDotPixels;
          // Three of a dot's four pixels are painted each way; the fourth keeps the background as
          // the gap between dots.
          for (unsigned py = 0; py + 1 < kDotPixels; ++py) {
            for (unsigned px = 0; px + 1 < kDotPixels; ++px) {
              image.set(left + px, top + py, on ? colours.dot_on : colours.dot_off);
            }
          }
        }
      }
    }
  }
  return image;
}

}  // namespace

std::vector<uint8_t> frame_png(const LcdFrame& frame) { return encode_png(frame_image(frame)); }

bool write_frame_png(const LcdFrame& frame, const std::string& path, std::string& error) {
  return write_png_file(frame_image(frame), path, error);
}

}  // namespace pigd::sim
