// The daemon's file commands (FO, FC, FR, FW, FS, FL). Results are daemon codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pigd {

class FilesApi {
 public:
  virtual ~FilesApi() = default;
  virtual int open(unsigned mode, const std::string& path) = 0;
  virtual int close(unsigned handle) = 0;
  // Reads up to `count` bytes (clamped to 65535) into `data`: the count read.
  virtual int read(unsigned handle, unsigned count, std::vector<uint8_t>& data) = 0;
  virtual int write(unsigned handle, const uint8_t* data, size_t count) = 0;
  // origin 0 start, 1 current, 2 end: the new position.
  virtual int seek(unsigned handle, int32_t offset, unsigned origin) = 0;
  // The paths matching `pattern`, each followed by '\n' (directories end in
  // '/'), while they fit in fewer than `max_bytes` (clamped to 65535).
  virtual int list(unsigned max_bytes, const std::string& pattern, std::vector<uint8_t>& data) = 0;
};

}  // namespace pigd
