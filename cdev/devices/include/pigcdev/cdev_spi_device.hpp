// An SPI device of the kernel's spidev driver (/dev/spidevB.C): its mode,
// word size and clock, and full-duplex transfers (SPI_IOC_MESSAGE).
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pigd::cdev {

struct SpiSettings {
  unsigned mode = 0;            // SPI_MODE_0..3, with SPI_CS_HIGH, SPI_LSB_FIRST, SPI_3WIRE bits as spidev has them
  unsigned bits_per_word = 8;
  uint32_t speed_hz = 500000;
};

class SpiDevice {
 public:
  // Opens /dev/spidevBUS.CHIP_SELECT with SETTINGS (ENOENT: no such device).
  static Status open(unsigned bus, unsigned chip_select, const SpiSettings& settings,
                     std::unique_ptr<SpiDevice>& device);
  static Status open_path(const std::string& path, const SpiSettings& settings,
                          std::unique_ptr<SpiDevice>& device);

  ~SpiDevice();
  SpiDevice(const SpiDevice&) = delete;
  SpiDevice& operator=(const SpiDevice&) = delete;

  const std::string& path() const { return path_; }
  const SpiSettings& settings() const { return settings_; }
  Status configure(const SpiSettings& settings);
  // Sends TX and reads as many bytes into RX at once.
  Status transfer(const std::vector<uint8_t>& tx, std::vector<uint8_t>& rx);

 private:
  SpiDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  SpiSettings settings_;
};

}  // namespace pigd::cdev
