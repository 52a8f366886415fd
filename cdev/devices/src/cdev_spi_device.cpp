#include <pigcdev/cdev_spi_device.hpp>

#include "unique_fd.hpp"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>

namespace pigd::cdev {

Status SpiDevice::open(unsigned bus, unsigned chip_select, const SpiSettings& settings,
                       std::unique_ptr<SpiDevice>& device) {
  return open_path("/dev/spidev" + std::to_string(bus) + "." + std::to_string(chip_select), settings, device);
}

Status SpiDevice::open_path(const std::string& path, const SpiSettings& settings, std::unique_ptr<SpiDevice>& device) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return Status::from_errno(errno, "cannot open " + path);
  std::unique_ptr<SpiDevice> opened(new SpiDevice(fd.release(), path));
  Status status = opened->configure(settings);
  if (!status) return status;
  device = std::move(opened);
  return {};
}

SpiDevice::~SpiDevice() { ::close(fd_); }

Status SpiDevice::configure(const SpiSettings& settings) {
  uint32_t mode = settings.mode;
  uint8_t bits = static_cast<uint8_t>(settings.bits_per_word);
  uint32_t speed = settings.speed_hz;
  if (settings.bits_per_word == 0 || settings.bits_per_word > 32) return Status(EINVAL, path_ + ": 1 to 32 bits a word");
  if (ioctl(fd_, SPI_IOC_WR_MODE32, &mode) < 0) return Status::from_errno(errno, path_ + ": mode " + std::to_string(mode));
  if (ioctl(fd_, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0) {
    return Status::from_errno(errno, path_ + ": " + std::to_string(bits) + " bits a word");
  }
  if (ioctl(fd_, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0) {
    return Status::from_errno(errno, path_ + ": " + std::to_string(speed) + " Hz");
  }
  settings_ = settings;
  return {};
}

Status SpiDevice::transfer(const std::vector<uint8_t>& tx, std::vector<uint8_t>& rx) {
  rx.assign(tx.size(), 0);
  spi_ioc_transfer message{};
  message.tx_buf = reinterpret_cast<uintptr_t>(tx.data());
  message.rx_buf = reinterpret_cast<uintptr_t>(rx.data());
  message.len = static_cast<uint32_t>(tx.size());
  message.speed_hz = settings_.speed_hz;
  message.bits_per_word = static_cast<uint8_t>(settings_.bits_per_word);
  if (ioctl(fd_, SPI_IOC_MESSAGE(1), &message) < 0) {
    rx.clear();
    return Status::from_errno(errno, "transfer on " + path_);
  }
  return {};
}

}  // namespace pigd::cdev
