// A handle on one device on an I2C bus, opened through the daemon.
#pragma once

class hibI2C {
 public:
  unsigned int address = 0;  // the device's address on its bus
  unsigned int bus = 1;      // the I2C bus number
  int handle = 0;            // the daemon's handle, or the negative code of a failed open

  hibI2C() = default;
  // Address first, bus second.
  hibI2C(unsigned int address, unsigned int bus);
  // Closes the device if this object opened it.
  virtual ~hibI2C();
  hibI2C(const hibI2C&) = delete;
  hibI2C& operator=(const hibI2C&) = delete;

  // Opens the device; the outcome is in `handle`. A device this object holds
  // open already is closed first.
  void init(unsigned int address, unsigned int bus);
  // Sends the bytes as one write transaction; 0 or the daemon's negative code.
  int i2c_write_device(char* data, unsigned int count);

 private:
  // Whether `handle` came from an open. The default handle 0 never did, and a
  // daemon handle 0 may belong to another device, so it must not be closed.
  bool opened_ = false;
};
