// The daemon's backend over the kernel's devices: the header's lines through
// the GPIO character device, I2C, SPI and serial through their device files.
// What the kernel cannot do answers the daemon's code for it
// (docs/pigpiod-cdev.md lists them): ALT modes and the bit-banged buses -41, the hardware clock -94
// (and the hardware PWM -95 where the board exposes no PWM channel), waves
// and the BSC slave -88.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pigd/daemon_backend.hpp"
#include "pigd/file_sandbox.hpp"
#include "pigcdev/i2c_adapters.hpp"
#include "pigcdev/line_chip.hpp"
#include "pigcdev/output_timing.hpp"
#include "pigcdev/pwm_lines.hpp"
#include "pigcdev/pwm_outputs.hpp"
#include "pigcdev/serial_ttys.hpp"
#include "pigcdev/spi_devices.hpp"

namespace pigd::cdev {

struct KernelDevices {
  std::unique_ptr<LineChip> chip;        // required
  std::unique_ptr<I2cAdapters> i2c;      // null: I2CO finds no bus
  std::unique_ptr<SpiDevices> spi;       // null: SPIO finds no device
  std::unique_ptr<SerialTtys> serial;    // null: SERO finds no port
  std::unique_ptr<PwmOutputs> pwm;       // null: HP finds no hardware PWM
  std::unique_ptr<PwmLines> pwm_lines;   // null: PWM and servos all run on the timing thread
  uint32_t revision = 0;                 // HWVER's answer
  OutputTiming timing;                   // software PWM, servo and trigger edges
  // Told one line for each fault the kernel reports (a busy line, a chip
  // gone), from any thread.
  std::function<void(const std::string&)> log;
};

struct KernelImpl;

class KernelBackend : public DaemonBackend {
 public:
  explicit KernelBackend(KernelDevices devices);
  ~KernelBackend() override;  // releases every line and device
  KernelBackend(const KernelBackend&) = delete;
  KernelBackend& operator=(const KernelBackend&) = delete;

  LinesApi& lines() override;
  NotifyApi& notify() override;
  PwmApi& pwm() override;
  I2cApi& i2c() override;
  SpiApi& spi() override;
  SerialApi& serial() override;
  WavesApi& waves() override;
  FileSandbox& files() override;
  SystemApi& system() override;

  // NO's FIFOs (see NotifyService); "" = NO finds no handle.
  void set_pipe_directory(std::string directory);
  // The lines a client may change, as the daemon's -x option sets them.
  void set_user_mask(uint64_t mask);

 private:
  std::unique_ptr<KernelImpl> impl_;
};

}  // namespace pigd::cdev
