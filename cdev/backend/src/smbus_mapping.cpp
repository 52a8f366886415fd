/*
 * Translates between I2C segments and the kernel's SMBus transfers, without touching a device.
 * smbus_of picks the transfer from the shape of the transaction: how many segments, their
 * directions, lengths and whether the slave sends a count. Once the caller has run it,
 * take_smbus_result uses the chosen size to put the data back into the same segments.
 */
#include "smbus_mapping.hpp"

#include <linux/i2c.h>

#include <algorithm>

namespace pigd::cdev {

std::optional<SmbusTransfer> smbus_of(const std::vector<I2cSegment>& segments) {
  if (segments.empty() || segments.size() > 2) return std::nullopt;
  SmbusTransfer t;
  t.address = segments[0].address;
  const I2cSegment& first = segments[0];
  if (segments.size() == 1) {
    const size_t n = first.bytes.size();
    if (first.counted) return std::nullopt;
    // With no bytes to carry, a quick transfer passes on just the read or write bit.
    if (n == 0) {
      t.read = first.read;
      t.size = I2C_SMBUS_QUICK;
      return t;
    }
    if (first.read) {
      if (n != 1) return std::nullopt;
      t.read = true;
      t.size = I2C_SMBUS_BYTE;
      return t;
    }
    // The first byte written travels as the command, even when it is the sole byte.
    t.command = first.bytes[0];
    if (n == 1) {
      t.size = I2C_SMBUS_BYTE;
    } else if (n == 2) {
      t.size = I2C_SMBUS_BYTE_DATA;
      t.data[0] = first.bytes[1];
    } else if (n == 3) {
      t.size = I2C_SMBUS_WORD_DATA;
      t.data[0] = first.bytes[1];
      t.data[1] = first.bytes[2];
    } else if (n - 1 <= I2C_SMBUS_BLOCK_MAX) {
      t.size = I2C_SMBUS_I2C_BLOCK_DATA;
      // The length tells the kernel how many bytes follow and isn't sent: 5 bytes written become a
      // command, a length of 4 and 4 data bytes. The limit of 32 keeps this within `data`.
      t.data[0] = uint8_t(n - 1);
      std::copy(first.bytes.begin() + 1, first.bytes.end(), t.data + 1);
    } else {
      return std::nullopt;
    }
    return t;
  }
  const I2cSegment& second = segments[1];
  // A pair maps only as a write, then a read from the same address.
  if (first.read || first.bytes.empty() || !second.read || second.address != first.address) return std::nullopt;
  t.command = first.bytes[0];
  t.read = true;
  const size_t written = first.bytes.size();
  const size_t n = second.bytes.size();
  if (written == 1) {
    if (second.counted) {
      t.size = I2C_SMBUS_BLOCK_DATA;
    } else if (n == 1) {
      t.size = I2C_SMBUS_BYTE_DATA;
    } else if (n == 2) {
      t.size = I2C_SMBUS_WORD_DATA;
    } else if (n >= 1 && n <= I2C_SMBUS_BLOCK_MAX) {
      t.size = I2C_SMBUS_I2C_BLOCK_DATA;
      // On a read, the length says how many bytes to ask for.
      t.data[0] = uint8_t(n);
    } else {
      return std::nullopt;
    }
    return t;
  }
  if (written == 3 && !second.counted && n == 2) {
    t.read = false;  // the kernel's process call is a write that reads back
    t.size = I2C_SMBUS_PROC_CALL;
    t.data[0] = first.bytes[1];
    t.data[1] = first.bytes[2];
    return t;
  }
  // The second byte written must be the count of those after it: for {command, 2, a, b}, 4 - 2 =
  // 2. That count and its bytes are then copied together.
  if (second.counted && written >= 2 && first.bytes[1] == written - 2 && written - 2 <= I2C_SMBUS_BLOCK_MAX) {
    t.read = false;
    t.size = I2C_SMBUS_BLOCK_PROC_CALL;
    std::copy(first.bytes.begin() + 1, first.bytes.end(), t.data);
    return t;
  }
  return std::nullopt;
}

// Needs the segments smbus_of accepted; an empty list has no last one. The tests on `read` leave
// written bytes as they were.
void take_smbus_result(const SmbusTransfer& t, std::vector<I2cSegment>& segments) {
  I2cSegment& read = segments.back();
  switch (t.size) {
    case I2C_SMBUS_BYTE:
    case I2C_SMBUS_BYTE_DATA:
      if (read.read && read.bytes.size() == 1) read.bytes[0] = t.data[0];
      break;
    case I2C_SMBUS_WORD_DATA:
    case I2C_SMBUS_PROC_CALL:
      if (read.read && read.bytes.size() == 2) read.bytes = {t.data[0], t.data[1]};
      break;
    case I2C_SMBUS_I2C_BLOCK_DATA:
      // The segment can shrink to the length returned but not grow past what was asked.
      if (read.read) read.bytes.assign(t.data + 1, t.data + 1 + std::min<size_t>(t.data[0], read.bytes.size()));
      break;
    case I2C_SMBUS_BLOCK_DATA:
    case I2C_SMBUS_BLOCK_PROC_CALL:
      // The count stays as the first byte: a count of 3 gives 4 bytes. Capping it at 32 keeps the
      // copy inside `data`.
      read.bytes.assign(t.data, t.data + 1 + std::min<size_t>(t.data[0], I2C_SMBUS_BLOCK_MAX));
      break;
    default:
      break;
  }
}

}  // namespace pigd::cdev
