/*
 * Opens the GPIO chip and builds the line, I2C, SPI, serial and PWM adapters into one
 * KernelDevices. A chip that will not open returns false with its message in error, before
 * anything in devices is changed.
 */
#include "pigcdev/kernel_devices.hpp"

#include "cdev_i2c_adapters.hpp"
#include "cdev_line_chip.hpp"
#include "cdev_pwm_lines.hpp"
#include "cdev_pwm_outputs.hpp"
#include "cdev_serial_ttys.hpp"
#include "cdev_spi_devices.hpp"
#include "pigcdev/cdev_board_revision.hpp"

namespace pigd::cdev {

bool open_kernel_devices(const std::string& chip, unsigned pwm_chip, KernelDevices& devices, std::string& error,
                         const PwmLineRoutes& pwm_lines) {
  std::unique_ptr<cdev::GpioChip> opened;
  const cdev::Status status = cdev::GpioChip::open(chip, opened);
  if (!status) {
    error = status.message();
    return false;
  }
  devices.chip = std::make_unique<CdevLineChip>(std::move(opened), "pigpiod-cdev");
  devices.i2c = std::make_unique<CdevI2cAdapters>();
  devices.spi = std::make_unique<CdevSpiDevices>();
  devices.serial = std::make_unique<CdevSerialTtys>();
  devices.pwm = std::make_unique<CdevPwmOutputs>(pwm_chip);
  // Needs devices.chip set above, as the chip's label decides the last argument.
  PwmLineRoutes routes = read_pwm_routes("/sys/kernel/debug/pinctrl", "/sys/class/pwm",
                                         devices.chip->label() == "pinctrl-rp1");
  // The caller's routes go in last, so they replace one read for the same gpio.
  for (const auto& [gpio, route] : pwm_lines) routes[gpio] = route;
  if (!routes.empty()) devices.pwm_lines = std::make_unique<CdevPwmLines>(std::move(routes));
  uint32_t revision = 0;
  // An unreadable revision is no failure: devices.revision keeps its earlier value.
  if (cdev::BoardRevision::read(revision)) devices.revision = revision;
  return true;
}

}  // namespace pigd::cdev
