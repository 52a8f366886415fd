// I2CZ: a program of reads and writes on a handle's bus, sent to the kernel
// as transactions of up to 42 segments.
#include "command_table.hpp"
#include "i2c_transfer.hpp"
#include "pigd/wire_errors.hpp"
#include "zip_program.hpp"

namespace pigd {

namespace {

constexpr size_t kSegmentsPerTransaction = 42;

int32_t i2cz(CommandCall& c) {
  unsigned bus = 0, address = 0;
  const int target = c.backend.i2c().i2c_target(c.p1, bus, address);
  if (target != 0) return target;
  ZipProgram program(c.ext, kI2cZipLimit, address);
  if (program.empty()) return wire::kBadPointer;

  std::vector<I2cSegment> queued;
  std::vector<uint8_t> read;
  size_t read_total = 0;
  // The queued segments as one transaction; false when it failed.
  auto send = [&] {
    if (queued.empty()) return true;
    const bool ok = i2c_transact(c.backend, bus, queued);
    if (ok)
      for (const I2cSegment& segment : queued)
        if (segment.read) read.insert(read.end(), segment.bytes.begin(), segment.bytes.end());
    queued.clear();
    return ok;
  };

  uint8_t code = 0;
  for (ZipProgram::Step step; (step = program.next(code)) != ZipProgram::kOver;) {
    if (step == ZipProgram::kBadOperand) return wire::kBadI2cCmd;
    uint32_t value = 0;
    switch (code) {
      case kZipCombinedOn:
      case kZipCombinedOff:
        // The kernel driver's combined mode changes nothing a device sees here.
        if (!send()) return wire::kBadI2cSeg;
        break;
      case kZipRead:
        if (!program.operand(value) || read_total + value >= kI2cZipLimit) return wire::kBadI2cRlen;
        queued.push_back(i2c_read(program.address(), value));
        read_total += value;
        break;
      case kZipWrite:
        if (!program.operand(value) || program.position() + value >= program.size()) return wire::kBadI2cWlen;
        queued.push_back(i2c_write(program.address(), std::vector<uint8_t>(program.here(), program.here() + value)));
        program.skip(value);
        break;
      default:
        return wire::kBadI2cCmd;
    }
    if (queued.size() == kSegmentsPerTransaction && !send()) return wire::kBadI2cSeg;
  }
  if (!send()) return wire::kBadI2cSeg;
  c.reply = std::move(read);
  return int32_t(c.reply.size());
}

}  // namespace

void register_i2c_zip_commands(CommandTable& table) { table.add(wire::kI2cz, i2cz); }

}  // namespace pigd
