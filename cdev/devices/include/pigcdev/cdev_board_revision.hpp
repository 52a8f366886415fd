// The board's revision code, as the daemon's HWVER gives it: from the device
// tree (/proc/device-tree/system/linux,revision, 4 bytes big-endian) or else
// the Revision line of /proc/cpuinfo (hex; a leading "1000" of an
// over-volted old board dropped). ENOENT when neither tells it.
#pragma once

#include <pigcdev/cdev_status.hpp>

#include <cstdint>
#include <string>

namespace pigd::cdev {

class BoardRevision {
 public:
  static constexpr const char* kDeviceTreePath = "/proc/device-tree/system/linux,revision";
  static constexpr const char* kCpuinfoPath = "/proc/cpuinfo";

  static Status read(uint32_t& revision, const std::string& device_tree_path = kDeviceTreePath,
                     const std::string& cpuinfo_path = kCpuinfoPath);
};

}  // namespace pigd::cdev
