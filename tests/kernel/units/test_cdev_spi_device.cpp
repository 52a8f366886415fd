/*
 * Opens both chip selects of the simulated bus in turn, transfers bytes, then changes the mode on
 * the open device and transfers again. The bus's inverted answers show that rx holds what came
 * back and not a copy of what was sent.
 */
#include "sim_chip.hpp"

#include <pigcdev/cdev_spi_device.hpp>

#include <linux/spi/spidev.h>

using pigd::cdev::SpiDevice;
using pigd::cdev::SpiSettings;
using pigd::cdev::Status;

// The bed's SPI bus 0 answers every byte inverted, at chip selects 0 and 1.
TEST(CdevSpiDevice, TransfersGoThroughTheBusInBothDirections) {
  REQUIRE_TESTBED();
  for (unsigned chip_select : {0u, 1u}) {
    SCOPED_TRACE(chip_select);
    std::unique_ptr<SpiDevice> device;
    SpiSettings settings;
    settings.mode = SPI_MODE_3 | SPI_CS_HIGH;
    settings.speed_hz = 1000000;
    const Status status = SpiDevice::open(0, chip_select, settings, device);
    ASSERT_TRUE(status) << status.message();
    EXPECT_EQ(device->path(), "/dev/spidev0." + std::to_string(chip_select));
    std::vector<uint8_t> rx;
    ASSERT_TRUE(device->transfer({0x00, 0x5a, 0xff}, rx));
    // Each byte is its complement: 0x5a, 01011010, comes back as 10100101, 0xa5.
    EXPECT_EQ(rx, (std::vector<uint8_t>{0xff, 0xa5, 0x00}));
    settings.mode = SPI_MODE_0 | SPI_LSB_FIRST;
    ASSERT_TRUE(device->configure(settings));
    ASSERT_TRUE(device->transfer({0x0f}, rx));
    EXPECT_EQ(rx, (std::vector<uint8_t>{0xf0}));
  }
}
