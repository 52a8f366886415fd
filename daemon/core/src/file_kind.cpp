/*
 * Turns a file's mode bits into the reason it is no regular file, empty when it is one.
 */
#include "pigd/file_kind.hpp"

#include <sys/stat.h>

namespace pigd {

std::string not_regular_file(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is a device, not a regular file";
}

}  // namespace pigd
