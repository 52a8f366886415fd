// The simulated board: 54 GPIO lines, the daemon's microsecond tick, glitch and
// noise filters, notification handles, I2C buses with attachable devices, and a
// record of every command and level change. It is a DaemonBackend, so the
// socket server (server.hpp) drives it through the command families' fronts
// (lines(), notify(), ...); the device models and tests also use the fronts
// only the simulation has (drivers(), listeners(), timer(), devices(), record()).
#pragma once

#include <cstdint>
#include <memory>

#include "pigd/daemon_backend.hpp"
#include "pigsim/devices_front.hpp"
#include "pigsim/drivers_front.hpp"
#include "pigd/file_sandbox.hpp"
#include "pigsim/i2c_front.hpp"
#include "pigsim/lines_front.hpp"
#include "pigsim/listeners_front.hpp"
#include "pigsim/notify_front.hpp"
#include "pigsim/pwm_front.hpp"
#include "pigsim/record_front.hpp"
#include "pigsim/serial_front.hpp"
#include "pigsim/spi_front.hpp"
#include "pigsim/system_front.hpp"
#include "pigsim/timer_front.hpp"
#include "pigsim/waves_front.hpp"

namespace pigd::sim {

class Board : public DaemonBackend {
 public:
  Board();
  ~Board() override;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The command families (daemon semantics; results are daemon codes).
  LinesFront& lines() override { return lines_; }
  NotifyFront& notify() override { return notify_; }
  PwmFront& pwm() override { return pwm_; }
  I2cFront& i2c() override { return i2c_; }
  SpiFront& spi() override { return spi_; }
  SerialFront& serial() override { return serial_; }
  WavesFront& waves() override { return waves_; }
  // The daemon's file commands, confined to a sandbox directory.
  FileSandbox& files() override;
  SystemFront& system() override { return system_; }
  const LinesFront& lines() const { return lines_; }
  const NotifyFront& notify() const { return notify_; }
  const PwmFront& pwm() const { return pwm_; }
  const I2cFront& i2c() const { return i2c_; }
  const SpiFront& spi() const { return spi_; }
  const SerialFront& serial() const { return serial_; }
  const WavesFront& waves() const { return waves_; }
  const FileSandbox& files() const;
  const SystemFront& system() const { return system_; }

  // What only the simulation has.
  DriversFront& drivers() { return drivers_; }
  const DriversFront& drivers() const { return drivers_; }
  ListenersFront& listeners() { return listeners_; }
  const ListenersFront& listeners() const { return listeners_; }
  TimerFront& timer() { return timer_; }
  const TimerFront& timer() const { return timer_; }
  DevicesFront& devices() { return devices_; }
  const DevicesFront& devices() const { return devices_; }
  RecordFront& record() { return record_; }
  const RecordFront& record() const { return record_; }

 private:
  std::unique_ptr<BoardImpl> impl_;
  LinesFront lines_;
  NotifyFront notify_;
  PwmFront pwm_;
  I2cFront i2c_;
  SpiFront spi_;
  SerialFront serial_;
  WavesFront waves_;
  SystemFront system_;
  DriversFront drivers_;
  ListenersFront listeners_;
  TimerFront timer_;
  DevicesFront devices_;
  RecordFront record_;
};

}  // namespace pigd::sim
