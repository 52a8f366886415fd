// Bit-banged I2C (BI2CO, BI2CC, BI2CZ). A program's reads and writes reach
// the devices of the bus its lines are wired to, one segment at a time
// between the START and STOP it spells out; a segment outside a START reaches
// nobody. On a timed bus each byte takes its nine clocks of two half-periods,
// up to kMostWaitUs a program: a slow baud rate with a long program would
// otherwise hold its connection (and the simulator's shutdown) for hours.
#include <algorithm>

#include "command_table.hpp"
#include "i2c_transfer.hpp"
#include "pigd/wire_errors.hpp"
#include "zip_program.hpp"

namespace pigd {

namespace {

int32_t bi2co(CommandCall& c) { return c.backend.i2c().bb_i2c_open(c.p1, c.p2, c.ext_u32()); }
int32_t bi2cc(CommandCall& c) { return c.backend.i2c().bb_i2c_close(c.p1); }

constexpr uint64_t kMostWaitUs = 10000000;

class BitBangRun {
 public:
  BitBangRun(DaemonBackend& backend, unsigned bus, uint64_t byte_us) : backend_(backend), bus_(bus), byte_us_(byte_us) {}

  void start() { started_ = true; }
  void stop() {
    backend_.i2c().i2c_stop(bus_, addressed_);
    addressed_.clear();
    started_ = false;
  }
  // The address byte alone: whether a device acknowledged it.
  bool address_only(unsigned address, bool read) {
    std::vector<I2cSegment> segment{{address, read, {}}};
    return carry(segment);
  }
  bool segment(I2cSegment& segment) {
    std::vector<I2cSegment> one{std::move(segment)};
    const bool ok = carry(one);
    segment = std::move(one[0]);
    return ok;
  }

 private:
  bool carry(std::vector<I2cSegment>& one) {
    if (!started_) return false;
    const uint64_t wait_us = (one[0].bytes.size() + 1) * byte_us_;
    if (waited_us_ + wait_us > kMostWaitUs) byte_us_ = 0;
    waited_us_ += wait_us;
    if (backend_.i2c().i2c_transfer(bus_, one, false, byte_us_) != 1) return false;
    if (std::find(addressed_.begin(), addressed_.end(), one[0].address) == addressed_.end())
      addressed_.push_back(one[0].address);
    return true;
  }

  DaemonBackend& backend_;
  unsigned bus_;
  uint64_t byte_us_;
  uint64_t waited_us_ = 0;
  bool started_ = false;
  std::vector<unsigned> addressed_;
};

int32_t bi2cz(CommandCall& c) {
  BitBangI2cBus lines;
  const int found = c.backend.i2c().bb_i2c_bus(c.p1, lines);
  if (found != 0) return found;
  ZipProgram program(c.ext, kI2cZipLimit);
  if (program.empty()) return wire::kBadPointer;

  const uint64_t byte_us = c.backend.i2c().i2c_bus_timing() ? 18 * uint64_t(lines.half_period_us) : 0;
  BitBangRun run(c.backend, c.backend.i2c().i2c_bus_on_lines(c.p1, lines.scl), byte_us);
  std::vector<uint8_t> read;
  uint8_t code = 0;
  for (ZipProgram::Step step; (step = program.next(code)) != ZipProgram::kOver;) {
    if (step == ZipProgram::kBadOperand) return wire::kBadI2cCmd;
    const unsigned address = program.address();
    uint32_t value = 0;
    switch (code) {
      case kZipCombinedOn:
        run.start();
        break;
      case kZipCombinedOff:
        run.stop();
        break;
      case kZipRead: {
        if (!program.operand(value)) return wire::kBadI2cCmd;
        // The address byte goes out before the count is looked at.
        if (value == 0) return run.address_only(address, true), wire::kBadI2cCmd;
        if (read.size() + value > kI2cZipLimit)
          return run.address_only(address, true) ? wire::kBadI2cRlen : wire::kI2cReadFailed;
        I2cSegment segment = i2c_read(address, value);
        if (!run.segment(segment)) return wire::kI2cReadFailed;
        read.insert(read.end(), segment.bytes.begin(), segment.bytes.end());
        break;
      }
      case kZipWrite: {
        if (!program.operand(value)) return wire::kBadI2cCmd;
        if (value == 0) return run.address_only(address, false), wire::kBadI2cCmd;
        if (program.position() + value > program.size())
          return run.address_only(address, false) ? wire::kBadI2cWlen : wire::kI2cWriteFailed;
        I2cSegment segment = i2c_write(address, std::vector<uint8_t>(program.here(), program.here() + value));
        program.skip(value);
        if (!run.segment(segment)) return wire::kI2cWriteFailed;
        break;
      }
      default:
        return wire::kBadI2cCmd;
    }
  }
  c.reply = std::move(read);
  return int32_t(c.reply.size());
}

}  // namespace

void register_bb_i2c_commands(CommandTable& table) {
  table.add(wire::kBi2cc, bi2cc);
  table.add(wire::kBi2co, bi2co);
  table.add(wire::kBi2cz, bi2cz);
}

}  // namespace pigd
