/// @file
/// The I2C device handle.
#pragma once

/// A handle on one device on an I2C bus, opened through the daemon.
///
/// Errors are values: a failed open leaves its negative code in #handle, and
/// every later write fails in the daemon, which the backend reports.
class hibI2C {
 public:
  unsigned int address = 0;  ///< the device's address on its bus (7-bit, e.g. 39 = 0x27)
  unsigned int bus = 1;      ///< the I2C bus number (1 on the header of current boards)
  int handle = 0;            ///< the daemon's handle, or the negative code of a failed open

  hibI2C() = default;
  /// Opens the device: init() with the arguments. Address first, bus second.
  hibI2C(unsigned int address, unsigned int bus);
  /// Closes the device if this object opened it.
  virtual ~hibI2C();
  hibI2C(const hibI2C&) = delete;
  hibI2C& operator=(const hibI2C&) = delete;

  /// Opens the device; the outcome is in `handle`. A device this object holds
  /// open already is closed first.
  void init(unsigned int address, unsigned int bus);
  /// Sends the bytes as one write transaction; 0 or the daemon's negative code.
  /// @param data the bytes to send
  /// @param count how many bytes
  int i2c_write_device(char* data, unsigned int count);

 private:
  // Whether `handle` came from an open. The default handle 0 never did, and a
  // daemon handle 0 may belong to another device, so it must not be closed.
  bool opened_ = false;
};
