#include "sim_chip.hpp"

#include <pigcdev/cdev_i2c_device.hpp>

#include <cerrno>

using pigd::cdev::I2cDevice;
using pigd::cdev::I2cMessage;
using pigd::cdev::Status;

namespace {

// The bed's i2c-stub: SMBus transfers only, at 0x1d and 0x50 of /dev/i2c-1.
std::unique_ptr<I2cDevice> open_stub(unsigned address) {
  std::unique_ptr<I2cDevice> device;
  const Status status = I2cDevice::open_path(testbed::env("KERNEL_TESTBED_I2C"), address, device);
  EXPECT_TRUE(status) << status.message();
  return device;
}

}  // namespace

TEST(CdevI2cDevice, SmbusTransfersKeepWhatWasWritten) {
  REQUIRE_TESTBED();
  ASSERT_EQ(testbed::env("KERNEL_TESTBED_I2C"), "/dev/i2c-1");
  auto device = open_stub(0x1d);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->write_quick(false));

  ASSERT_TRUE(device->write_byte_data(0x10, 0x5a));
  uint8_t byte = 0;
  ASSERT_TRUE(device->read_byte_data(0x10, byte));
  EXPECT_EQ(byte, 0x5a);

  ASSERT_TRUE(device->write_word_data(0x20, 0xbeef));
  uint16_t word = 0;
  ASSERT_TRUE(device->read_word_data(0x20, word));
  EXPECT_EQ(word, 0xbeef);

  // A byte write sets the stub's register pointer; a byte read reads there.
  ASSERT_TRUE(device->write_byte(0x10));
  ASSERT_TRUE(device->read_byte(byte));
  EXPECT_EQ(byte, 0x5a);

  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
  ASSERT_TRUE(device->write_i2c_block_data(0x40, bytes));
  std::vector<uint8_t> read;
  ASSERT_TRUE(device->read_i2c_block_data(0x40, 5, read));
  EXPECT_EQ(read, bytes);

  ASSERT_TRUE(device->write_block_data(0x60, {9, 8, 7}));
  ASSERT_TRUE(device->read_block_data(0x60, read));
  EXPECT_EQ(read, (std::vector<uint8_t>{9, 8, 7}));

  // Each address is its own device.
  auto other = open_stub(0x50);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->read_byte_data(0x10, byte));
  EXPECT_EQ(byte, 0x00);
}

TEST(CdevI2cDevice, WhatTheBusCannotDoFailsAsAValue) {
  REQUIRE_TESTBED();
  const std::string bus = testbed::env("KERNEL_TESTBED_I2C");
  std::unique_ptr<I2cDevice> device;
  EXPECT_EQ(I2cDevice::open(9, 0x1d, device).error(), ENOENT);
  EXPECT_EQ(I2cDevice::open_path(bus, 0x80, device).error(), EINVAL);
  EXPECT_FALSE(device);

  // No device at the address: the transfer, not the open, fails.
  auto absent = open_stub(0x33);
  ASSERT_TRUE(absent);
  uint8_t byte = 0;
  const Status status = absent->read_byte_data(0, byte);
  EXPECT_TRUE(status.error() == ENXIO || status.error() == ENODEV || status.error() == EREMOTEIO) << status.message();
  EXPECT_NE(status.message().find("0x33"), std::string::npos) << status.message();

  // The stub has no plain or combined transfers, nor process calls.
  auto stub = open_stub(0x1d);
  ASSERT_TRUE(stub);
  std::vector<uint8_t> data;
  EXPECT_EQ(stub->read(2, data).error(), EOPNOTSUPP);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(stub->write({0x10, 0x01}).error(), EOPNOTSUPP);
  std::vector<I2cMessage> messages = {{false, {0x10}}, {true, {0}}};
  EXPECT_EQ(stub->transfer(messages).error(), EOPNOTSUPP);
  uint16_t answer = 0;
  EXPECT_NE(stub->process_call(0x10, 1, answer).error(), 0);
  // Blocks past 32 bytes are refused before the kernel sees them.
  EXPECT_EQ(stub->write_block_data(0, std::vector<uint8_t>(33)).error(), EINVAL);
  EXPECT_EQ(stub->read_i2c_block_data(0, 0, data).error(), EINVAL);
}
