// A minimal PNG encoder for the simulator's pictures: 8-bit RGB, no filtering,
// the image data in stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pigd::sim {

struct RgbImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3 bytes, rows top to bottom

  RgbImage(unsigned w, unsigned h) : width(w), height(h), pixels(size_t(w) * h * 3) {}
  void set(unsigned x, unsigned y, uint32_t rgb);
};

uint32_t crc32(const uint8_t* data, size_t count, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t count);

// The PNG file's bytes.
std::vector<uint8_t> encode_png(const RgbImage& image);
// Writes the PNG file; on failure returns false and says why in `error`.
bool write_png_file(const RgbImage& image, const std::string& path, std::string& error);

}  // namespace pigd::sim
