// Reading the byte programs of I2CZ and BI2CZ: codes, operands of one byte or,
// after ESC, two (little-endian), and the position in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigsim {

enum ZipCode : uint8_t {
  kZipEnd = 0,
  kZipEscape = 1,
  kZipCombinedOn = 2,  // START in a bit-banged program
  kZipCombinedOff = 3, // STOP in a bit-banged program
  kZipAddress = 4,
  kZipFlags = 5,
  kZipRead = 6,
  kZipWrite = 7,
};

class ZipProgram {
 public:
  ZipProgram(const std::vector<uint8_t>& ext, size_t limit)
      : bytes_(ext.data()), size_(ext.size() < limit ? ext.size() : limit) {}

  bool empty() const { return size_ == 0; }
  bool done() const { return at_ >= size_; }
  size_t size() const { return size_; }
  size_t position() const { return at_; }
  uint8_t next_code() { return bytes_[at_++]; }
  // One byte, or two after ESC; false when the program ends first.
  bool operand(bool escaped, uint32_t& value) { return escaped ? two_bytes(value) : one_byte(value); }
  bool two_bytes(uint32_t& value) {
    if (size_ - at_ < 2) return false;
    value = uint32_t(bytes_[at_]) | uint32_t(bytes_[at_ + 1]) << 8;
    at_ += 2;
    return true;
  }
  const uint8_t* here() const { return bytes_ + at_; }
  void skip(size_t count) { at_ += count; }
  void finish() { at_ = size_; }

 private:
  bool one_byte(uint32_t& value) {
    if (at_ >= size_) return false;
    value = bytes_[at_++];
    return true;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace pigsim
