// A device at one address of a kernel I2C bus (/dev/i2c-N, I2C_SLAVE): the
// SMBus transfers (I2C_SMBUS), combined transfers (I2C_RDWR) and plain reads
// and writes. An address no device answers fails the transfer, not the open
// (ENXIO, EREMOTEIO or ENODEV, as the adapter says it); a transfer the
// adapter cannot do: EOPNOTSUPP.
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pigd::cdev {

// One message of a combined transfer: a read of `data.size()` bytes (filled
// in) or a write of `data`.
struct I2cMessage {
  bool read = false;
  std::vector<uint8_t> data;
};

class I2cDevice {
 public:
  static constexpr unsigned kMaxBlock = 32;  // an SMBus block's most bytes

  // Opens /dev/i2c-BUS for ADDRESS (7 bits). ENOENT: no such bus; EBUSY: a
  // kernel driver holds the address; EINVAL: an address past 0x7f.
  static Status open(unsigned bus, unsigned address, std::unique_ptr<I2cDevice>& device);
  static Status open_path(const std::string& path, unsigned address, std::unique_ptr<I2cDevice>& device);

  ~I2cDevice();
  I2cDevice(const I2cDevice&) = delete;
  I2cDevice& operator=(const I2cDevice&) = delete;

  unsigned address() const { return address_; }
  const std::string& path() const { return path_; }
  // The adapter's I2C_FUNC_* bits.
  unsigned long functions() const { return functions_; }

  Status write_quick(bool bit);
  Status read_byte(uint8_t& value);
  Status write_byte(uint8_t value);
  Status read_byte_data(uint8_t reg, uint8_t& value);
  Status write_byte_data(uint8_t reg, uint8_t value);
  Status read_word_data(uint8_t reg, uint16_t& value);
  Status write_word_data(uint8_t reg, uint16_t value);
  Status process_call(uint8_t reg, uint16_t value, uint16_t& answer);
  // SMBus block transfers (the device says the count): up to kMaxBlock bytes.
  Status read_block_data(uint8_t reg, std::vector<uint8_t>& data);
  Status write_block_data(uint8_t reg, const std::vector<uint8_t>& data);
  Status block_process_call(uint8_t reg, const std::vector<uint8_t>& data, std::vector<uint8_t>& answer);
  // I2C block transfers (the caller says the count): 1..kMaxBlock bytes.
  Status read_i2c_block_data(uint8_t reg, unsigned count, std::vector<uint8_t>& data);
  Status write_i2c_block_data(uint8_t reg, const std::vector<uint8_t>& data);

  // Plain reads and writes of the bus's device file.
  Status read(unsigned count, std::vector<uint8_t>& data);
  Status write(const std::vector<uint8_t>& data);
  // MESSAGES at this address with repeated starts between them (I2C_RDWR).
  Status transfer(std::vector<I2cMessage>& messages);

 private:
  I2cDevice(int fd, std::string path, unsigned address, unsigned long functions)
      : fd_(fd), path_(std::move(path)), address_(address), functions_(functions) {}
  Status smbus(bool read, uint8_t command, int size, void* data, const char* what);
  int fd_;
  std::string path_;
  unsigned address_;
  unsigned long functions_;
};

}  // namespace pigd::cdev
