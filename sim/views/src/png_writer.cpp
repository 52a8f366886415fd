/*
 * Stores pixels in an RGB picture and turns it into a PNG file. encode_png puts a filter byte
 * before each row, zlib_stored wraps the rows uncompressed and ends them with their adler32, and
 * put_chunk frames each part with its length and crc32. PNG's own numbers go out high byte first
 * through put_u32, while deflate's block lengths are low byte first.
 */
#include "pigsim/png_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pigsim/file_rules.hpp"

namespace pigd::sim {

// Points outside the picture are ignored, so callers may draw past its edges. The colour is
// 0xRRGGBB: 0xFF8000 stores 255, 128, 0.
void RgbImage::set(unsigned x, unsigned y, uint32_t rgb) {
  if (x >= width || y >= height) return;
  uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
  p[0] = uint8_t(rgb >> 16);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb);
}

// Inverts on entry and exit, so passing an earlier result as `crc` continues it over further data.
uint32_t crc32(const uint8_t* data, size_t count, uint32_t crc) {
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t count) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < count; ++i) {
    // Reducing both sums at each byte keeps them below 65521, so they cannot overflow and b fits
    // the upper 16 bits.
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length covers the body alone, but the CRC covers the type and the body.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& body) {
  put_u32(out, uint32_t(body.size()));
  const size_t crc_from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, crc32(&out[crc_from], out.size() - crc_from));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each).
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t at = 0;
  // Runs at least once, because even empty data needs a final block. 150000 bytes make blocks of
  // 65535, 65535 and 18930, the last one flagged.
  do {
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    // Deflate requires the length again with its bits inverted.
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
  } while (at < raw.size());
  put_u32(z, adler32(raw.data(), raw.size()));
  return z;
}

}  // namespace

std::vector<uint8_t> encode_png(const RgbImage& image) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
  put_chunk(out, "IHDR", header);

  std::vector<uint8_t> raw;
  const size_t row_bytes = size_t(image.width) * 3;
  raw.reserve((row_bytes + 1) * image.height);
  for (unsigned y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter type: none
    raw.insert(raw.end(), image.pixels.begin() + long(y * row_bytes), image.pixels.begin() + long((y + 1) * row_bytes));
  }
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", {});
  return out;
}

bool write_png_file(const RgbImage& image, const std::string& path, std::string& error) {
  std::string problem;
  // Must come before fopen, since "wb" empties an existing file.
  if (!file_rules::check_output(path, problem)) {
    error = "cannot write '" + path + "': it " + problem;
    return false;
  }
  const std::vector<uint8_t> bytes = encode_png(image);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing flushes buffered bytes, so a full disk may show only here. It runs even after a short
  // write, so the file is released.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace pigd::sim
