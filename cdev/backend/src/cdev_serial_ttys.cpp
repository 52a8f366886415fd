/*
 * Maps integer ids to open serial ports and moves bytes between the caller's buffers and the
 * ports' vectors. Reads, writes and counts on an id that is not open answer -EBADF.
 */
#include "cdev_serial_ttys.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pigd::cdev {

cdev::SerialPort* CdevSerialTtys::port(int id) {
  const auto found = ports_.find(id);
  return found == ports_.end() ? nullptr : found->second.get();
}

int CdevSerialTtys::open(const std::string& path, unsigned baud) {
  std::unique_ptr<cdev::SerialPort> opened;
  const cdev::Status status = cdev::SerialPort::open(path, baud, opened);
  if (!status) return -status.error();
  // An id is taken only after the open succeeded, so failed opens use none up.
  const int id = next_id_++;
  ports_.emplace(id, std::move(opened));
  return id;
}

int CdevSerialTtys::write(int id, const uint8_t* data, size_t count) {
  cdev::SerialPort* p = port(id);
  if (!p) return -EBADF;
  const cdev::Status status = p->write(std::vector<uint8_t>(data, data + count));
  // Success reports the full `count`, since the port's write returns a status and no byte count.
  return status ? int(count) : -status.error();
}

int CdevSerialTtys::read(int id, uint8_t* data, size_t count) {
  cdev::SerialPort* p = port(id);
  if (!p) return -EBADF;
  std::vector<uint8_t> got;
  const cdev::Status status = p->read(unsigned(count), got);
  if (!status) return -status.error();
  // Copies what actually arrived, which may be less than `count`; the rest of `data` is left
  // untouched.
  std::copy(got.begin(), got.end(), data);
  return int(got.size());
}

int CdevSerialTtys::available(int id) {
  cdev::SerialPort* p = port(id);
  if (!p) return -EBADF;
  unsigned count = 0;
  const cdev::Status status = p->available(count);
  return status ? int(count) : -status.error();
}

}  // namespace pigd::cdev
