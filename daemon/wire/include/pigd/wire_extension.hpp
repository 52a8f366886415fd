// The bytes after a header: a request's extension, or an answer's data. The
// commands that take or give numbers carry them as little-endian u32 words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "pigd/wire_bytes.hpp"

namespace pigd {
namespace wire {

class ExtensionReader {
 public:
  ExtensionReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ExtensionReader(const std::vector<uint8_t>& bytes) : ExtensionReader(bytes.data(), bytes.size()) {}

  // Whole words only: a trailing part of one does not count.
  size_t words() const { return size_ / 4; }

  // The word at `index`; bytes the sender did not send count as 0.
  uint32_t u32(size_t index = 0) const {
    uint8_t word[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && index * 4 + i < size_; ++i) word[i] = data_[index * 4 + i];
    return load_u32(word);
  }

  std::vector<uint32_t> u32s() const {
    std::vector<uint32_t> values(words());
    for (size_t i = 0; i < values.size(); ++i) values[i] = load_u32(data_ + 4 * i);
    return values;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class ExtensionWriter {
 public:
  ExtensionWriter& byte(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  ExtensionWriter& u16(uint16_t value) {
    bytes_.resize(bytes_.size() + 2);
    store_u16(bytes_.data() + bytes_.size() - 2, value);
    return *this;
  }
  ExtensionWriter& u32(uint32_t value) {
    bytes_.resize(bytes_.size() + 4);
    store_u32(bytes_.data() + bytes_.size() - 4, value);
    return *this;
  }
  ExtensionWriter& bytes(const std::vector<uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The extension of a command that takes u32 words (TRIG's level, I2CO's
// flags, PROCR's parameters, ...).
inline std::vector<uint8_t> u32_extension(std::initializer_list<uint32_t> values) {
  ExtensionWriter writer;
  for (uint32_t value : values) writer.u32(value);
  return writer.take();
}

}  // namespace wire
}  // namespace pigd
