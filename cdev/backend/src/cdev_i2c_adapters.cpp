/*
 * Carries out combined I2C transactions and SMBus transfers on device objects looked up by bus and
 * address. A device has to be opened before the other calls reach it: until then transfers answer
 * -ENODEV and the function bits are 0. Results come back through the caller's own segments or data
 * block, and failures as negative errno values.
 */
#include "cdev_i2c_adapters.hpp"

#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>

namespace pigd::cdev {

namespace {

// The port's callers expect 0 or a negative errno, so the status's error number changes sign here.
int error_of(const cdev::Status& status) { return status.ok() ? 0 : -status.error(); }

}  // namespace

cdev::I2cDevice* CdevI2cAdapters::device(unsigned bus, unsigned address) {
  const auto found = devices_.find({bus, address});
  return found == devices_.end() ? nullptr : found->second.get();
}

int CdevI2cAdapters::open(unsigned bus, unsigned address) {
  // An address already open succeeds without touching the kernel again. A failed open stores
  // nothing, so a later call tries afresh.
  if (device(bus, address)) return 0;
  std::unique_ptr<cdev::I2cDevice> opened;
  const cdev::Status status = cdev::I2cDevice::open(bus, address, opened);
  if (!status) return error_of(status);
  devices_.emplace(std::make_pair(bus, address), std::move(opened));
  return 0;
}

uint64_t CdevI2cAdapters::functions(unsigned bus, unsigned address) {
  cdev::I2cDevice* d = device(bus, address);
  return d ? d->functions() : 0;
}

int CdevI2cAdapters::transfer(unsigned bus, std::vector<I2cSegment>& segments) {
  if (segments.empty()) return -EINVAL;
  // The first segment's address picks the device for the whole transaction; the addresses of the
  // others are not looked at.
  cdev::I2cDevice* d = device(bus, segments[0].address);
  if (!d) return -ENODEV;
  std::vector<cdev::I2cMessage> messages;
  for (const I2cSegment& segment : segments) messages.push_back({segment.read, segment.bytes});
  const cdev::Status status = d->transfer(messages);
  if (!status) return error_of(status);
  // Messages were built in segment order, so index i matches on both sides. Only read segments are
  // replaced, and after a failed transfer none are.
  for (size_t i = 0; i < segments.size(); ++i)
    if (segments[i].read) segments[i].bytes = messages[i].data;
  return 0;
}

int CdevI2cAdapters::smbus(unsigned bus, unsigned address, bool read, uint8_t command, unsigned size,
                           uint8_t* data) {
  cdev::I2cDevice* d = device(bus, address);
  if (!d) return -ENODEV;
  cdev::Status status;
  uint8_t byte = 0;
  uint16_t word = 0;
  std::vector<uint8_t> block;
  // Lays a block out as count, then bytes: three bytes read give data[0] = 3 and fill data[1] to
  // data[3]. The cap at I2C_SMBUS_BLOCK_MAX (32) keeps the copy inside the caller's 34-byte block.
  const auto put_block = [&](const std::vector<uint8_t>& bytes) {
    const size_t n = std::min<size_t>(bytes.size(), I2C_SMBUS_BLOCK_MAX);
    data[0] = uint8_t(n);
    std::copy(bytes.begin(), bytes.begin() + long(n), data + 1);
  };
  switch (size) {
    case I2C_SMBUS_QUICK:
      // A quick transfer has no data bytes; its direction bit is the whole message.
      return error_of(d->write_quick(read));
    case I2C_SMBUS_BYTE:
      // A plain byte write sends `command` itself as the byte and leaves `data` unread.
      if (!read) return error_of(d->write_byte(command));
      status = d->read_byte(byte);
      data[0] = byte;
      return error_of(status);
    case I2C_SMBUS_BYTE_DATA:
      if (!read) return error_of(d->write_byte_data(command, data[0]));
      status = d->read_byte_data(command, byte);
      data[0] = byte;
      return error_of(status);
    case I2C_SMBUS_WORD_DATA:
      // Words lie low byte first in `data`: 0x34, 0x12 is sent as 0x1234, and reads split the word
      // the same way.
      if (!read) return error_of(d->write_word_data(command, uint16_t(data[0] | data[1] << 8)));
      status = d->read_word_data(command, word);
      data[0] = uint8_t(word);
      data[1] = uint8_t(word >> 8);
      return error_of(status);
    case I2C_SMBUS_PROC_CALL:
      status = d->process_call(command, uint16_t(data[0] | data[1] << 8), word);
      data[0] = uint8_t(word);
      data[1] = uint8_t(word >> 8);
      return error_of(status);
    case I2C_SMBUS_BLOCK_DATA:
      if (!read) return error_of(d->write_block_data(command, std::vector<uint8_t>(data + 1, data + 1 + data[0])));
      status = d->read_block_data(command, block);
      if (status) put_block(block);
      return error_of(status);
    case I2C_SMBUS_BLOCK_PROC_CALL:
      status = d->block_process_call(command, std::vector<uint8_t>(data + 1, data + 1 + data[0]), block);
      if (status) put_block(block);
      return error_of(status);
    case I2C_SMBUS_I2C_BLOCK_DATA:
      if (!read) return error_of(d->write_i2c_block_data(command, std::vector<uint8_t>(data + 1, data + 1 + data[0])));
      // For this read data[0] is the length to ask for on entry and the count received on return.
      status = d->read_i2c_block_data(command, data[0], block);
      if (status) put_block(block);
      return error_of(status);
    default:
      return -EOPNOTSUPP;
  }
}

}  // namespace pigd::cdev
