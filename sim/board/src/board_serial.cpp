// The board's front for its serial ports (see serial_ports.hpp).
#include <chrono>
#include <thread>
#include <utility>

#include "board_core.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

void DevicesFront::attach_serial(const std::string& device, std::shared_ptr<SerialDevice> part) {
  impl_->serial.attach(device, std::move(part));
}
void DevicesFront::detach_serial(const std::string& device) { impl_->serial.detach(device); }

int SerialFront::serial_open(const std::string& device, unsigned baud, unsigned flags) {
  return impl_->serial.open(device, baud, flags);
}
int SerialFront::serial_close(unsigned handle) { return impl_->serial.close(handle); }

// Sends one byte without waiting for room, unlike serial_write. The handle is checked before the
// value, so a bad handle with byte 300 gives kBadHandle, not kBadParam.
int SerialFront::serial_write_byte(unsigned handle, unsigned byte) {
  if (!impl_->serial.is_open(handle)) return wire::kBadHandle;
  if (byte > 0xFF) return wire::kBadParam;
  const uint8_t value = uint8_t(byte);
  size_t accepted = 0;
  const int result = impl_->serial.write(handle, &value, 1, accepted);
  if (result < 0) return result;
  return accepted == 1 ? 0 : wire::kSerWriteFailed;  // the output buffer is full
}

// Blocks until the port has accepted every byte. On kSerWriteFailed some leading bytes may already
// have gone in, and the caller is not told how many.
int SerialFront::serial_write(unsigned handle, const uint8_t* data, size_t count) {
  if (!impl_->serial.is_open(handle)) return wire::kBadHandle;
  if (count == 0) return wire::kBadParam;
  // Both counters are noted before the first write, so a reset or interrupt during any later wait
  // shows as a difference. Counters need no clearing: the next write simply starts from the new
  // values.
  const uint64_t reset_count = impl_->resets.load();
  const uint64_t interrupt_count = impl_->interrupts.load();
  for (;;) {
    size_t accepted = 0;
    if (impl_->serial.write(handle, data, count, accepted) < 0) return wire::kSerWriteFailed;
    data += accepted;
    count -= accepted;
    if (count == 0) return 0;
    // What did not fit goes in once the port has sent some, as the daemon
    // retries a short write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Checked after the sleep and before the next write, so nothing more is written for a handle
    // that a reset may have closed.
    if (impl_->daemon.stopping() || impl_->resets.load() != reset_count || impl_->interrupts.load() != interrupt_count)
      return wire::kSerWriteFailed;
  }
}

int SerialFront::serial_read_byte(unsigned handle) {
  std::vector<uint8_t> byte;
  const int result = impl_->serial.read(handle, 1, byte);
  // The byte is looked at only when the result is not negative, so the port's read must report
  // having no data as a negative code.
  return result < 0 ? result : int(byte[0]);
}

int SerialFront::serial_read(unsigned handle, size_t count, std::vector<uint8_t>& data) {
  if (!impl_->serial.is_open(handle)) return wire::kBadHandle;
  if (count == 0) return wire::kBadParam;
  return impl_->serial.read(handle, count, data);
}

int SerialFront::serial_data_available(unsigned handle) { return impl_->serial.available(handle); }

size_t DevicesFront::serial_send(const std::string& device, const uint8_t* data, size_t count, bool paced) {
  return impl_->serial.send(device, data, count, paced);
}

void DevicesFront::set_transfer_timing(bool on) {
  // Kept here as well as in the ports, because transfer_timing() answers from this copy.
  impl_->transfer_timing = on;
  impl_->serial.set_timing(on);
}
bool DevicesFront::transfer_timing() const { return impl_->transfer_timing; }

// Wakes nobody directly: a waiting serial_write notices the new count after its current 50 ms
// sleep and gives up.
void SystemFront::interrupt_waits() { ++impl_->interrupts; }

unsigned DevicesFront::serial_open_baud(const std::string& device) const { return impl_->serial.open_baud(device); }

}  // namespace pigd::sim
