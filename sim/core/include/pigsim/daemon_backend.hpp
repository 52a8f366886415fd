// What the daemon's protocol layer drives: one interface a command family.
// The simulated board implements it, and so does the kernel backend.
#pragma once

#include "pigsim/files_api.hpp"
#include "pigsim/i2c_api.hpp"
#include "pigsim/lines_api.hpp"
#include "pigsim/notify_api.hpp"
#include "pigsim/pwm_api.hpp"
#include "pigsim/serial_api.hpp"
#include "pigsim/spi_api.hpp"
#include "pigsim/system_api.hpp"
#include "pigsim/waves_api.hpp"

namespace pigsim {

class DaemonBackend {
 public:
  virtual ~DaemonBackend() = default;
  virtual LinesApi& lines() = 0;
  virtual NotifyApi& notify() = 0;
  virtual PwmApi& pwm() = 0;
  virtual I2cApi& i2c() = 0;
  virtual SpiApi& spi() = 0;
  virtual SerialApi& serial() = 0;
  virtual WavesApi& waves() = 0;
  virtual FilesApi& files() = 0;
  virtual SystemApi& system() = 0;
};

}  // namespace pigsim
