// Reading the byte programs of I2CZ and BI2CZ: codes, operands of one byte or,
// after ESC, two (little-endian), and the position in the program. The codes
// both commands read alike (END, ESC, ADDR, FLAGS) are taken care of here;
// the others are handed to the command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/wire_bytes.hpp"

namespace pigd {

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
  // `address` until the program's first ADDR.
  ZipProgram(const std::vector<uint8_t>& ext, size_t limit, unsigned address = 0)
      : bytes_(ext.data()), size_(ext.size() < limit ? ext.size() : limit), address_(address) {}

  enum Step { kCode, kOver, kBadOperand };

  // Reads codes up to the next one the command runs itself, put in `code`:
  // kCode. END ends the program and a program that runs out ends it: kOver.
  // ESC makes the next code's operand two bytes, ADDR sets address(), FLAGS
  // is read and ignored (ten-bit addresses and the like: nothing on the
  // simulated bus uses them); an ADDR or FLAGS cut short: kBadOperand.
  Step next(uint8_t& code) {
    bool escape_next = false;
    while (at_ < size_) {
      code = bytes_[at_++];
      escaped_ = escape_next;
      escape_next = false;
      uint32_t value = 0;
      switch (code) {
        case kZipEnd:
          at_ = size_;
          break;
        case kZipEscape:
          escape_next = true;
          break;
        case kZipAddress:
          if (!operand(value)) return kBadOperand;
          address_ = value;
          break;
        case kZipFlags:
          if (!two_bytes(value)) return kBadOperand;
          break;
        default:
          return kCode;
      }
    }
    return kOver;
  }

  unsigned address() const { return address_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t position() const { return at_; }
  // The operand of the code just read: one byte, or two after ESC; false
  // when the program ends first.
  bool operand(uint32_t& value) { return escaped_ ? two_bytes(value) : one_byte(value); }
  const uint8_t* here() const { return bytes_ + at_; }
  void skip(size_t count) { at_ += count; }

 private:
  bool one_byte(uint32_t& value) {
    if (at_ >= size_) return false;
    value = bytes_[at_++];
    return true;
  }
  bool two_bytes(uint32_t& value) {
    if (size_ - at_ < 2) return false;
    value = wire::load_u16(bytes_ + at_);
    at_ += 2;
    return true;
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool escaped_ = false;
  unsigned address_;
};

}  // namespace pigd
