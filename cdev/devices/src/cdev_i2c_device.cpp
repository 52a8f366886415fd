#include <pigcdev/cdev_i2c_device.hpp>

#include "unique_fd.hpp"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace pigd::cdev {

namespace {

std::string hex_address(unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", address);
  return text;
}

}  // namespace

Status I2cDevice::open(unsigned bus, unsigned address, std::unique_ptr<I2cDevice>& device) {
  return open_path("/dev/i2c-" + std::to_string(bus), address, device);
}

Status I2cDevice::open_path(const std::string& path, unsigned address, std::unique_ptr<I2cDevice>& device) {
  if (address > 0x7f) return Status(EINVAL, "I2C address " + hex_address(address) + " is past 0x7f");
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, "cannot open " + path);
  unsigned long functions = 0;
  if (ioctl(fd.get(), I2C_FUNCS, &functions) < 0) return Status::from_errno(errno, path + " is not an I2C bus");
  if (ioctl(fd.get(), I2C_SLAVE, static_cast<unsigned long>(address)) < 0) {
    const int error = errno;
    if (error == EBUSY) return Status(EBUSY, path + ": address " + hex_address(address) + " is held by a kernel driver");
    return Status::from_errno(error, path + ": address " + hex_address(address));
  }
  device.reset(new I2cDevice(fd.release(), path, address, functions));
  return {};
}

I2cDevice::~I2cDevice() { ::close(fd_); }

Status I2cDevice::smbus(bool read, uint8_t command, int size, void* data, const char* what) {
  i2c_smbus_ioctl_data request{};
  request.read_write = read ? I2C_SMBUS_READ : I2C_SMBUS_WRITE;
  request.command = command;
  request.size = size;
  request.data = static_cast<i2c_smbus_data*>(data);
  if (ioctl(fd_, I2C_SMBUS, &request) < 0) {
    return Status::from_errno(errno, std::string(what) + " at " + hex_address(address_) + " on " + path_);
  }
  return {};
}

Status I2cDevice::write_quick(bool bit) {
  // The quick command's only datum is its read/write bit.
  return smbus(bit, 0, I2C_SMBUS_QUICK, nullptr, "quick command");
}

Status I2cDevice::read_byte(uint8_t& value) {
  i2c_smbus_data data{};
  Status status = smbus(true, 0, I2C_SMBUS_BYTE, &data, "byte read");
  if (status) value = data.byte;
  return status;
}

Status I2cDevice::write_byte(uint8_t value) {
  return smbus(false, value, I2C_SMBUS_BYTE, nullptr, "byte write");
}

Status I2cDevice::read_byte_data(uint8_t reg, uint8_t& value) {
  i2c_smbus_data data{};
  Status status = smbus(true, reg, I2C_SMBUS_BYTE_DATA, &data, "byte data read");
  if (status) value = data.byte;
  return status;
}

Status I2cDevice::write_byte_data(uint8_t reg, uint8_t value) {
  i2c_smbus_data data{};
  data.byte = value;
  return smbus(false, reg, I2C_SMBUS_BYTE_DATA, &data, "byte data write");
}

Status I2cDevice::read_word_data(uint8_t reg, uint16_t& value) {
  i2c_smbus_data data{};
  Status status = smbus(true, reg, I2C_SMBUS_WORD_DATA, &data, "word data read");
  if (status) value = data.word;
  return status;
}

Status I2cDevice::write_word_data(uint8_t reg, uint16_t value) {
  i2c_smbus_data data{};
  data.word = value;
  return smbus(false, reg, I2C_SMBUS_WORD_DATA, &data, "word data write");
}

Status I2cDevice::process_call(uint8_t reg, uint16_t value, uint16_t& answer) {
  i2c_smbus_data data{};
  data.word = value;
  Status status = smbus(false, reg, I2C_SMBUS_PROC_CALL, &data, "process call");
  if (status) answer = data.word;
  return status;
}

Status I2cDevice::read_block_data(uint8_t reg, std::vector<uint8_t>& out) {
  i2c_smbus_data data{};
  Status status = smbus(true, reg, I2C_SMBUS_BLOCK_DATA, &data, "block data read");
  if (status) out.assign(data.block + 1, data.block + 1 + std::min<unsigned>(data.block[0], kMaxBlock));
  return status;
}

Status I2cDevice::write_block_data(uint8_t reg, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > kMaxBlock) return Status(EINVAL, "a block is 1 to 32 bytes");
  i2c_smbus_data data{};
  data.block[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(data.block + 1, bytes.data(), bytes.size());
  return smbus(false, reg, I2C_SMBUS_BLOCK_DATA, &data, "block data write");
}

Status I2cDevice::block_process_call(uint8_t reg, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& answer) {
  if (bytes.empty() || bytes.size() > kMaxBlock) return Status(EINVAL, "a block is 1 to 32 bytes");
  i2c_smbus_data data{};
  data.block[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(data.block + 1, bytes.data(), bytes.size());
  Status status = smbus(false, reg, I2C_SMBUS_BLOCK_PROC_CALL, &data, "block process call");
  if (status) answer.assign(data.block + 1, data.block + 1 + std::min<unsigned>(data.block[0], kMaxBlock));
  return status;
}

Status I2cDevice::read_i2c_block_data(uint8_t reg, unsigned count, std::vector<uint8_t>& out) {
  if (count == 0 || count > kMaxBlock) return Status(EINVAL, "a block is 1 to 32 bytes");
  i2c_smbus_data data{};
  data.block[0] = static_cast<uint8_t>(count);
  Status status = smbus(true, reg, I2C_SMBUS_I2C_BLOCK_DATA, &data, "I2C block read");
  if (status) out.assign(data.block + 1, data.block + 1 + std::min<unsigned>(data.block[0], count));
  return status;
}

Status I2cDevice::write_i2c_block_data(uint8_t reg, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > kMaxBlock) return Status(EINVAL, "a block is 1 to 32 bytes");
  i2c_smbus_data data{};
  data.block[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(data.block + 1, bytes.data(), bytes.size());
  return smbus(false, reg, I2C_SMBUS_I2C_BLOCK_DATA, &data, "I2C block write");
}

Status I2cDevice::read(unsigned count, std::vector<uint8_t>& data) {
  data.assign(count, 0);
  const ssize_t n = ::read(fd_, data.data(), count);
  if (n < 0) {
    data.clear();
    return Status::from_errno(errno, "read at " + hex_address(address_) + " on " + path_);
  }
  data.resize(static_cast<size_t>(n));
  return {};
}

Status I2cDevice::write(const std::vector<uint8_t>& data) {
  const ssize_t n = ::write(fd_, data.data(), data.size());
  if (n < 0) return Status::from_errno(errno, "write at " + hex_address(address_) + " on " + path_);
  if (static_cast<size_t>(n) != data.size()) return Status(EIO, "a short write at " + hex_address(address_) + " on " + path_);
  return {};
}

Status I2cDevice::transfer(std::vector<I2cMessage>& messages) {
  if (messages.empty() || messages.size() > I2C_RDWR_IOCTL_MAX_MSGS) {
    return Status(EINVAL, "a combined transfer is 1 to " + std::to_string(I2C_RDWR_IOCTL_MAX_MSGS) + " messages");
  }
  std::vector<i2c_msg> raw(messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].data.size() > 8192) return Status(EINVAL, "a message of a combined transfer is at most 8192 bytes");
    raw[i].addr = static_cast<uint16_t>(address_);
    raw[i].flags = messages[i].read ? I2C_M_RD : 0;
    raw[i].len = static_cast<uint16_t>(messages[i].data.size());
    raw[i].buf = messages[i].data.data();
  }
  i2c_rdwr_ioctl_data request{raw.data(), static_cast<uint32_t>(raw.size())};
  if (ioctl(fd_, I2C_RDWR, &request) < 0) {
    return Status::from_errno(errno, "combined transfer at " + hex_address(address_) + " on " + path_);
  }
  return {};
}

}  // namespace pigd::cdev
