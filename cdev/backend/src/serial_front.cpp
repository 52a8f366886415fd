// The kernel backend's serial ports: the daemon's handles on tty devices
// (/dev/tty* and /dev/serial*), with its checks. No bit-bang serial reading.
#include <algorithm>
#include <cstring>

#include "kernel_core.hpp"
#include "pigd/serial_checks.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

// Free slots hold -1 and are skipped. No lock is taken, so no other call may still be running on
// this object.
SerialFront::~SerialFront() {
  for (int id : handles_)
    if (id >= 0 && k_.devices.serial) k_.devices.serial->close(id);
}

// The arguments are checked before the lock, and a free slot is found before the tty is opened, so
// a full table leaves no tty open without a handle. The handle returned is the slot's index, and
// the lowest free one is used first, so a closed handle's number comes back into use.
int SerialFront::serial_open(const std::string& device, unsigned baud, unsigned flags) {
  if (!valid_serial_device_name(device)) return wire::kBadSerDevice;
  if (!valid_serial_baud(baud)) return wire::kBadSerSpeed;
  if (flags != 0) return wire::kBadFlags;
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find(handles_.begin(), handles_.end(), -1);
  if (slot == handles_.end()) return wire::kNoHandle;
  if (!k_.devices.serial) return wire::kSerOpenFailed;
  const int id = k_.devices.serial->open(device, baud);
  if (id < 0) {
    k_.log(device + ": " + std::strerror(-id));
    return wire::kSerOpenFailed;
  }
  *slot = id;
  return int(slot - handles_.begin());
}

namespace {

// The tty id of an open handle, or -1.
int tty_of(const std::array<int, 32>& handles, unsigned handle) {
  // The range test comes before the index, so a handle of 32 or more reads as one that isn't open.
  return handle < handles.size() ? handles[handle] : -1;
}

}  // namespace

int SerialFront::serial_close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = tty_of(handles_, handle);
  if (id < 0) return wire::kBadHandle;
  // Needs no null test: an id gets into the table after an open through this same device object.
  k_.devices.serial->close(id);
  handles_[handle] = -1;
  return 0;
}

int SerialFront::serial_write_byte(unsigned handle, unsigned byte) {
  // Checked before the narrowing below, which would turn 0x141 into 0x41. A bad handle is still
  // reported ahead of a bad byte, as in serial_write. The lock stays inside this branch because
  // serial_write takes the same mutex, which can't be locked twice by one thread.
  if (byte > 0xFF) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tty_of(handles_, handle) < 0 ? int(wire::kBadHandle) : int(wire::kBadParam);
  }
  const uint8_t b = uint8_t(byte);
  return serial_write(handle, &b, 1);
}

// The lock is held through the write, so serial_close can't close the tty under it.
int SerialFront::serial_write(unsigned handle, const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = tty_of(handles_, handle);
  if (id < 0) return wire::kBadHandle;
  if (count == 0) return wire::kBadParam;
  // A short write counts as failed: 3 bytes taken of 5 gives kSerWriteFailed, though those 3 were
  // accepted.
  return k_.devices.serial->write(id, data, count) == int(count) ? 0 : int(wire::kSerWriteFailed);
}

int SerialFront::serial_read_byte(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = tty_of(handles_, handle);
  if (id < 0) return wire::kBadHandle;
  uint8_t byte = 0;
  const int rc = k_.devices.serial->read(id, &byte, 1);
  if (rc < 0) return wire::kSerReadFailed;
  // A zero byte that was read returns 0; an empty tty returns kSerReadNoData, so the two can be
  // told apart.
  return rc == 0 ? int(wire::kSerReadNoData) : int(byte);
}

int SerialFront::serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = tty_of(handles_, handle);
  if (id < 0) return wire::kBadHandle;
  if (count == 0) return wire::kBadParam;
  // Makes room for the most that may come, then trims to what did: 100 asked and 7 read leaves 7
  // bytes and returns 7. With nothing read the vector ends empty and the answer is kSerReadNoData.
  data.resize(count);
  const int rc = k_.devices.serial->read(id, data.data(), count);
  if (rc < 0) return wire::kSerReadFailed;
  data.resize(size_t(rc));
  return rc == 0 ? int(wire::kSerReadNoData) : rc;
}

int SerialFront::serial_data_available(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int id = tty_of(handles_, handle);
  if (id < 0) return wire::kBadHandle;
  const int rc = k_.devices.serial->available(id);
  // Nothing waiting is a plain 0 here, not the no-data error the reads give.
  return rc < 0 ? int(wire::kSerReadFailed) : rc;
}

int SerialFront::bb_serial_read_open(unsigned, unsigned, unsigned) { return wire::kNotPermitted; }

// No bit-bang read is ever opened here, so the commands on one answer as the
// daemon does on a line that has none.
int SerialFront::bb_serial_read(unsigned gpio, size_t max_bytes, std::vector<uint8_t>& out) {
  // Emptied before the checks, so a refused call leaves no old bytes with the caller.
  out.clear();
  if (gpio >= LineWatch::kLines) return wire::kBadUserGpio;
  return max_bytes == 0 ? wire::kBadSerialCount : wire::kNotSerialGpio;
}
int SerialFront::bb_serial_read_invert(unsigned gpio, unsigned) {
  return gpio >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotSerialGpio;
}
int SerialFront::bb_serial_read_close(unsigned gpio) {
  return gpio >= LineWatch::kLines ? wire::kBadUserGpio : wire::kNotSerialGpio;
}

}  // namespace pigd::cdev
