/*
 * Opens SPI devices under integer ids and runs transfers on them by id; failures come back as
 * negative codes.
 */
#include "cdev_spi_devices.hpp"

#include <linux/spi/spidev.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pigd::cdev {

int CdevSpiDevices::open(unsigned bus, unsigned chip_select, unsigned mode, unsigned speed_hz, bool lsb_first,
                         bool cs_high) {
  cdev::SpiSettings settings;
  // Only the two low bits of mode count, so 5 acts as 1; the flags come from the booleans.
  settings.mode = (mode & 3) | (cs_high ? SPI_CS_HIGH : 0) | (lsb_first ? SPI_LSB_FIRST : 0);
  settings.speed_hz = speed_hz;
  std::unique_ptr<cdev::SpiDevice> device;
  const cdev::Status status = cdev::SpiDevice::open(bus, chip_select, settings, device);
  if (!status) return -status.error();
  const int id = next_id_++;
  devices_.emplace(id, std::move(device));
  return id;
}

int CdevSpiDevices::transfer(int id, const uint8_t* tx, uint8_t* rx, size_t count) {
  const auto found = devices_.find(id);
  if (found == devices_.end()) return -EBADF;
  std::vector<uint8_t> received;
  const cdev::Status status = found->second->transfer(std::vector<uint8_t>(tx, tx + count), received);
  if (!status) return -status.error();
  // A null rx drops the reply; a short reply fills only its own length and still returns 0.
  if (rx) std::copy_n(received.begin(), std::min(count, received.size()), rx);
  return 0;
}

}  // namespace pigd::cdev
