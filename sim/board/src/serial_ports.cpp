/*
 * Moves bytes between the program's handles and the attached devices, timing each byte by the
 * port's baud rate. write() and a paced send() stamp bytes with due times and append them to a
 * queue; one clock callback per queue and direction delivers what is due, then schedules the next.
 * Handles open on the same device share one Port, and with it the baud rate and buffers. Ports,
 * handles and queues are guarded by one mutex, which is released before a device's receive() is
 * called.
 */
#include "serial_ports.hpp"

#include <algorithm>

#include "pigd/serial_checks.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::sim {

void SerialPorts::attach(const std::string& device, std::shared_ptr<SerialDevice> part) {
  // Declared before the lock guard, so the old part is destroyed after the mutex is released; its
  // destructor may then call back in here.
  std::shared_ptr<SerialDevice> replaced;
  std::lock_guard<std::mutex> lock(mutex_);
  replaced = std::move(ports_[device].part);
  ports_[device].part = std::move(part);
}

void SerialPorts::detach(const std::string& device) {
  std::shared_ptr<SerialDevice> removed;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(device);
  // The Port entry stays with a null part: open handles keep working and written bytes are drained
  // and dropped, but a new open() fails.
  if (it != ports_.end()) removed = std::move(it->second.part);
}

int SerialPorts::open(const std::string& device, unsigned baud, unsigned flags) {
  if (!valid_serial_device_name(device)) return wire::kBadSerDevice;
  if (!valid_serial_baud(baud)) return wire::kBadSerSpeed;
  if (flags != 0) return wire::kBadFlags;
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.open; });
  if (slot == slots_.end()) return wire::kNoHandle;
  auto it = ports_.find(device);
  if (it == ports_.end() || !it->second.part) return wire::kSerOpenFailed;
  Port& port = it->second;
  ++port.handles;
  // Another open of the same device changes the baud rate for its existing handles too and
  // discards their unread input. Bytes already queued keep their due times.
  port.baud = baud;
  port.input.clear();  // pending input is flushed
  *slot = {true, device};
  return int(slot - slots_.begin());
}

int SerialPorts::close(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port* port = port_of(handle);
  if (!port) return wire::kBadHandle;
  // Only the last handle resets the port. to_part is left alone, and a callback still scheduled
  // for to_program finds the queue as it is by then and clears the chain flag itself.
  if (--port->handles == 0) {
    port->baud = 0;
    port->input.clear();
    port->to_program.clear();
  }
  slots_[handle] = {};
  return 0;
}

SerialPorts::Port* SerialPorts::port_of(unsigned handle) {
  if (handle >= kHandles || !slots_[handle].open) return nullptr;
  auto it = ports_.find(slots_[handle].device);
  return it == ports_.end() ? nullptr : &it->second;
}

bool SerialPorts::is_open(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_of(handle) != nullptr;
}

int SerialPorts::write(unsigned handle, const uint8_t* data, size_t count, size_t& accepted) {
  accepted = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  Port* port = port_of(handle);
  if (!port) return wire::kBadHandle;
  const uint64_t step = byte_us(port->baud);
  // A byte starts when the line is free, not before now. At 9600 baud a byte takes 1042 µs: two
  // bytes written at 5000 on an idle line are due at 6042 and 7084, and a third written at 5500 is
  // due at 8126.
  uint64_t due = std::max(clock_.event_time(), port->to_part_free_us);
  while (accepted < count && port->to_part.size() < kOutputBuffer) {
    due += step;
    port->to_part.emplace_back(due, data[accepted++]);
  }
  port->to_part_free_us = due;
  start_to_part(slots_[handle].device, *port);
  return 0;
}

int SerialPorts::read(unsigned handle, size_t count, std::vector<uint8_t>& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port* port = port_of(handle);
  if (!port) return wire::kBadHandle;
  if (port->input.empty()) return wire::kSerReadNoData;
  const size_t n = std::min(count, port->input.size());
  data.assign(port->input.begin(), port->input.begin() + long(n));
  port->input.erase(port->input.begin(), port->input.begin() + long(n));
  return int(n);
}

int SerialPorts::available(unsigned handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port* port = port_of(handle);
  if (!port) return wire::kBadHandle;
  return int(port->input.size());
}

size_t SerialPorts::send(const std::string& device, const uint8_t* data, size_t count, bool paced) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(device);
  if (it == ports_.end() || it->second.handles == 0) return count;
  Port& port = it->second;
  size_t lost = 0;
  if (!paced) {
    for (size_t i = 0; i < count; ++i) {
      if (port.input.size() < kInputBuffer) {
        port.input.push_back(data[i]);
      } else {
        ++lost;
      }
    }
    return lost;
  }
  const uint64_t step = byte_us(port.baud);
  // Paced bytes are not counted as lost here: room in the input buffer is checked only when each
  // one arrives, in deliver_to_program().
  uint64_t due = std::max(clock_.event_time(), port.to_program_free_us);
  for (size_t i = 0; i < count; ++i) {
    due += step;
    port.to_program.emplace_back(due, data[i]);
  }
  port.to_program_free_us = due;
  start_to_program(device, port);
  return 0;
}

unsigned SerialPorts::open_baud(const std::string& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(device);
  return it == ports_.end() ? 0 : it->second.baud;
}

void SerialPorts::close_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The ports below get their chain flags back to false, so new chains can start at once.
  // Callbacks from before carry the old number and return, instead of running beside the new
  // chain.
  ++generation_;
  slots_ = {};
  for (auto& entry : ports_) {
    Port& port = entry.second;
    std::shared_ptr<SerialDevice> part = std::move(port.part);
    port = Port{};
    port.part = std::move(part);
  }
}

void SerialPorts::start_to_part(const std::string& device, Port& port) {
  // At most one callback is scheduled per queue. Later bytes need none of their own, as due times
  // never decrease along the queue and each delivery schedules for the new front.
  if (port.to_part_chain || port.to_part.empty()) return;
  port.to_part_chain = true;
  const uint64_t generation = generation_;
  clock_.schedule(port.to_part.front().first,
                  [this, device, generation] { deliver_to_part(device, generation); });
}

void SerialPorts::start_to_program(const std::string& device, Port& port) {
  if (port.to_program_chain || port.to_program.empty()) return;
  port.to_program_chain = true;
  const uint64_t generation = generation_;
  clock_.schedule(port.to_program.front().first,
                  [this, device, generation] { deliver_to_program(device, generation); });
}

void SerialPorts::deliver_to_part(const std::string& device, uint64_t generation) {
  std::vector<uint8_t> arrived;
  std::shared_ptr<SerialDevice> part;
  unsigned baud = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    Port& port = ports_[device];
    const uint64_t now = clock_.event_time();
    // A late callback, or bytes that take no time on the wire, can make several bytes due
    // together; they reach the device in one receive() call.
    while (!port.to_part.empty() && port.to_part.front().first <= now) {
      arrived.push_back(port.to_part.front().second);
      port.to_part.pop_front();
    }
    // Cleared first, because start_to_part() does nothing while the flag is set.
    port.to_part_chain = false;
    start_to_part(device, port);
    // This copy keeps the part alive through receive() even if detach() runs once the lock is
    // gone.
    part = port.part;
    baud = port.baud;
  }
  // A byte still in the wire when the port closed goes on to the device.
  if (part && !arrived.empty()) part->receive(arrived.data(), arrived.size(), baud);
}

void SerialPorts::deliver_to_program(const std::string& device, uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation != generation_) return;
  Port& port = ports_[device];
  const uint64_t now = clock_.event_time();
  while (!port.to_program.empty() && port.to_program.front().first <= now) {
    // A byte that arrives with the port closed or the input buffer full is dropped, but still
    // leaves the queue so that the ones behind it move up.
    if (port.handles > 0 && port.input.size() < kInputBuffer) port.input.push_back(port.to_program.front().second);
    port.to_program.pop_front();
  }
  port.to_program_chain = false;
  start_to_program(device, port);
}

}  // namespace pigd::sim
