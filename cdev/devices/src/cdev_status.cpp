#include <pigcdev/cdev_status.hpp>

#include <cstring>

namespace pigd::cdev {

Status Status::from_errno(int error, const std::string& what) {
  return Status(error, what + ": " + std::strerror(error));
}

}  // namespace pigd::cdev
