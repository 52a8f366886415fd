// The FIFO of a pipe notification handle (NO): DIR/pigpioN, made afresh when
// the handle opens and removed when the last user of it lets go.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "pigd/backend_types.hpp"

namespace pigd {

class NotifyPipe {
 public:
  // Removes any file of that name, makes the FIFO (mode 0664) and opens it
  // read/write and non-blocking; null when any of that fails.
  static std::shared_ptr<NotifyPipe> make(const std::string& directory, unsigned handle);
  ~NotifyPipe();
  NotifyPipe(const NotifyPipe&) = delete;
  NotifyPipe& operator=(const NotifyPipe&) = delete;

  // Writes the reports as the daemon does: at most kReportsPerWrite a write,
  // never waiting; what a full pipe does not take is dropped.
  void write(const Report* reports, size_t count);
  static constexpr size_t kReportsPerWrite = 341;

 private:
  NotifyPipe(std::string path, int fd, dev_t device, ino_t inode);

  std::string path_;
  int fd_;
  dev_t device_;
  ino_t inode_;
};

}  // namespace pigd
