// The board's front for its I2C buses.
#include <utility>

#include "board_core.hpp"

namespace pigd::sim {

// The calls in this front take neither impl_->mutex nor an OutsideCall, unlike those for the
// lines. They go straight to impl_->i2c, and its results come back unchanged.
void I2cFront::set_buses(std::vector<unsigned> buses) { impl_->i2c.set_buses(std::move(buses)); }
void DevicesFront::attach_i2c(unsigned bus, unsigned address, std::shared_ptr<I2CDevice> device) {
  impl_->i2c.attach(bus, address, std::move(device));
}
void DevicesFront::detach_i2c(unsigned bus, unsigned address) { impl_->i2c.detach(bus, address); }
bool DevicesFront::i2c_attached(unsigned bus, unsigned address) const { return impl_->i2c.attached(bus, address); }
int I2cFront::i2c_open(unsigned bus, unsigned address, unsigned flags) { return impl_->i2c.open(bus, address, flags); }
int I2cFront::i2c_close(unsigned handle) { return impl_->i2c.close(handle); }
// The bytes at data must stay readable for count bytes while the call runs.
int I2cFront::i2c_write_device(unsigned handle, const uint8_t* data, size_t count) {
  return impl_->i2c.write_device(handle, data, count);
}
void I2cFront::set_i2c_bus_timing(bool on) { impl_->i2c.set_timing(on); }
bool I2cFront::i2c_bus_timing() const { return impl_->i2c.timing(); }
int I2cFront::open_i2c_handles() const { return impl_->i2c.open_handles(); }

}  // namespace pigd::sim

namespace pigd::sim {

// bus and address are outputs, passed by reference; the result is the code to test.
int I2cFront::i2c_target(unsigned handle, unsigned& bus, unsigned& address) const {
  return impl_->i2c.target(handle, bus, address);
}
// The caller's own segments are handed on by non-const reference, so they may come back changed.
size_t I2cFront::i2c_transfer(unsigned bus, std::vector<I2cSegment>& segments, bool stop, uint64_t byte_us) {
  return impl_->i2c.transfer(bus, segments, stop, byte_us);
}
void I2cFront::i2c_stop(unsigned bus, const std::vector<unsigned>& addresses) { impl_->i2c.stop(bus, addresses); }
// All three are plain unsigned numbers, sda first and bus last, so a swapped pair still compiles.
void I2cFront::set_i2c_bus_lines(unsigned sda, unsigned scl, unsigned bus) { impl_->i2c.set_bus_lines(sda, scl, bus); }
unsigned I2cFront::i2c_bus_on_lines(unsigned sda, unsigned scl) const { return impl_->i2c.bus_on_lines(sda, scl); }

}  // namespace pigd::sim
