/*
 * Turns the board's revision code into one number by trying two sources in turn, both passing
 * through the same masking, so either gives the same form; the output is written only on success.
 */
#include <pigcdev/cdev_board_revision.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pigd::cdev {

namespace {

// A new-style code (bit 23 set) is its low 24 bits; an old one its low 16,
// which drops the "1000" an over-volted old board carries in front.
uint32_t normalised(unsigned long code) {
  // For example, 0x1000000d has bit 23 clear and becomes 0x000d, while 0x00a02082 has it set and
  // stays whole.
  return static_cast<uint32_t>(code & 0x00800000 ? code & 0x00ffffff : code & 0x0000ffff);
}

bool from_device_tree(const std::string& path, uint32_t& revision) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as zero bytes, so it fails here too and the caller goes on
  // to cpuinfo.
  if (bytes.size() != 4) return false;
  unsigned long code = 0;
  // The unsigned type matters: a signed 0xa0 would sign-extend and overwrite the higher bytes with
  // ones.
  for (unsigned char byte : bytes) code = (code << 8) | byte;
  revision = normalised(code);
  return true;
}

bool from_cpuinfo(const std::string& path, uint32_t& revision) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("Revision", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string value = line.substr(colon + 1);
    char* end = nullptr;
    const unsigned long code = std::strtoul(value.c_str(), &end, 16);
    // No hex digits after the colon: the search goes on with later lines.
    if (end == value.c_str()) continue;
    revision = normalised(code);
    return true;
  }
  return false;
}

}  // namespace

Status BoardRevision::read(uint32_t& revision, const std::string& device_tree_path, const std::string& cpuinfo_path) {
  if (from_device_tree(device_tree_path, revision)) return {};
  if (from_cpuinfo(cpuinfo_path, revision)) return {};
  return Status(ENOENT, "the board's revision is in neither " + device_tree_path + " nor " + cpuinfo_path);
}

}  // namespace pigd::cdev
