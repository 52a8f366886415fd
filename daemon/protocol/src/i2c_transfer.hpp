// What the I2C command families share: the bus behind a handle and the
// transactions they build from segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/daemon_backend.hpp"

namespace pigd {

// The daemon's read buffer for I2CZ and BI2CZ, and the part of a program it
// takes.
constexpr size_t kI2cZipLimit = 32767;

inline I2cSegment i2c_write(unsigned address, std::vector<uint8_t> bytes) { return {address, false, std::move(bytes)}; }
inline I2cSegment i2c_read(unsigned address, size_t count) {
  return {address, true, std::vector<uint8_t>(count, 0)};
}

// The bus's pace per byte: 100 kHz when the backend times its bus, else none.
inline uint64_t hardware_byte_us(DaemonBackend& backend) { return backend.i2c().i2c_bus_timing() ? kI2cByteUs : 0; }

// The segments as one transaction ended by a stop; true when every one went
// through.
inline bool i2c_transact(DaemonBackend& backend, unsigned bus, std::vector<I2cSegment>& segments) {
  return backend.i2c().i2c_transfer(bus, segments, true, hardware_byte_us(backend)) == segments.size();
}

}  // namespace pigd
