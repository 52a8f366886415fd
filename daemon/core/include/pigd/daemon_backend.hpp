// What the daemon's protocol layer drives: one interface a command family.
// The simulated board implements it, and so does the kernel backend.
#pragma once

#include "pigd/files_api.hpp"
#include "pigd/i2c_api.hpp"
#include "pigd/lines_api.hpp"
#include "pigd/notify_api.hpp"
#include "pigd/pwm_api.hpp"
#include "pigd/serial_api.hpp"
#include "pigd/spi_api.hpp"
#include "pigd/system_api.hpp"
#include "pigd/waves_api.hpp"

namespace pigd {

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

}  // namespace pigd
