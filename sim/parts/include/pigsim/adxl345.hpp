// A 3-axis accelerometer of the ADXL345 type on an I2C bus, without its FIFO,
// tap and activity detection: the registers a program uses to read it.
//
// Board line:   adxl345 NAME BUS ADDRESS
//   BUS         the I2C bus number
//   ADDRESS     0-127, decimal or 0x-hex (the chip answers at 0x53, or 0x1D
//               with its ALT ADDRESS pin high)
// Script verbs:
//   accel X Y Z the acceleration along each axis in g (power-on: 0 0 1, the
//               chip lying flat)
//
// Registers: DEVID (0x00) reads 0xE5; the offsets OFSX-OFSZ (0x1E-0x20,
// 15.6 mg a step) add to the readings; BW_RATE (0x2C, power-on 0x0A, 100 Hz),
// POWER_CTL (0x2D, bit 3 Measure) and DATA_FORMAT (0x31: range ±2/4/8/16 g
// in bits 0-1, FULL_RES bit 3, left-justified bit 2) hold what is written;
// INT_SOURCE (0x30) shows DATA_READY while measuring; DATAX0-DATAZ1
// (0x32-0x37) hold the last sample, low byte first, two's complement, 256 LSB
// per g at ±2 g (10 bits, fewer LSB per g at higher ranges unless FULL_RES).
// A read while measuring samples the acceleration once, at its start, so the
// six data bytes of one read belong together. The other registers of the
// tap, activity and FIFO functions store what is written; reserved ones
// read 0. Writing a register number sets the pointer; reads and writes go on
// from it. A write's data bytes move it on; a read leaves it on the register
// of its last byte (the byte the master does not acknowledge), so a one-byte
// read without a register number written before it reads the same register
// again. (Where the chip leaves it after a multi-byte read is this model's
// choice.) A board reset powers the chip off and on again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/device.hpp"
#include "pigsim/i2c_attachment.hpp"

namespace pigd::sim {

struct Acceleration {
  double x = 0.0, y = 0.0, z = 1.0;  // g
};

class Adxl345Model : public Device {
 public:
  static constexpr uint8_t kDeviceId = 0xE5;

  Adxl345Model(Board& board, unsigned bus, unsigned address);
  ~Adxl345Model() override;
  Adxl345Model(const Adxl345Model&) = delete;
  Adxl345Model& operator=(const Adxl345Model&) = delete;

  void set_acceleration(Acceleration g);
  Acceleration acceleration() const;
  uint8_t register_value(uint8_t reg) const;
  bool measuring() const;

  std::string kind() const override { return "adxl345"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  // The acceleration, then measuring/standby, the rate and the range.
  std::string status() const override;
  std::vector<I2cPlace> i2c_places() const override { return {{attachment_.bus(), attachment_.address()}}; }

 private:
  class Chip;
  std::shared_ptr<Chip> chip_;
  I2cAttachment attachment_;
};

std::unique_ptr<Device> make_adxl345(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
