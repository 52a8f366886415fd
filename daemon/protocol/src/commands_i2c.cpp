// The I2C bus through the daemon's handles: open, close, raw reads and
// writes, and the SMBus commands as the kernel carries them on an I2C
// adapter (a register write, then a repeated start and the read).
#include <algorithm>
#include <utility>

#include "command_table.hpp"
#include "i2c_transfer.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_extension.hpp"

namespace pigd {

namespace {

constexpr uint32_t kBlockMax = kI2cBlockMax;

// The bus and address behind the command's handle (p1).
struct Target {
  // Zero when the handle was found; otherwise the error to answer, and bus and address must not be
  // used.
  int result = 0;
  unsigned bus = 0;
  unsigned address = 0;
};

// The handlers that use this call it before checking their other parameters, so a bad handle is
// reported ahead of a bad register or value.
Target target_of(CommandCall& c) {
  Target target;
  target.result = c.backend.i2c().i2c_target(c.p1, target.bus, target.address);
  return target;
}

// For transfers where only success matters: the segments are given up to this call, and any bytes
// read are dropped with them.
bool carry(CommandCall& c, const Target& target, std::vector<I2cSegment>&& segments) {
  return i2c_transact(c.backend, target.bus, segments);
}

// As carry, keeping the segments for their read bytes.
bool carry_reading(CommandCall& c, const Target& target, std::vector<I2cSegment>& segments) {
  return i2c_transact(c.backend, target.bus, segments);
}

// SMBus words go low byte first, as the daemon's own words do.
uint32_t word_of(const std::vector<uint8_t>& bytes) { return wire::load_u16(bytes.data()); }

// Register 0x10 with word 0x1234 becomes the bytes 10 34 12. Callers check both ranges first, as
// the casts would cut off higher bits.
std::vector<uint8_t> register_and_word(uint32_t reg, uint32_t word) {
  return wire::ExtensionWriter().byte(uint8_t(reg)).u16(uint16_t(word)).take();
}

// The reply of the commands that answer with bytes: their count, and them.
int32_t reply_bytes(CommandCall& c, std::vector<uint8_t> bytes) {
  // The count is also the result, and a reply is sent only when the result is positive, so an
  // empty one sends no bytes.
  c.reply = std::move(bytes);
  return int32_t(c.reply.size());
}

int32_t i2co(CommandCall& c) { return c.backend.i2c().i2c_open(c.p1, c.p2, c.ext_u32()); }
int32_t i2cc(CommandCall& c) { return c.backend.i2c().i2c_close(c.p1); }
// The backend resolves the handle itself here, so target_of is not needed.
int32_t i2cwd(CommandCall& c) { return c.backend.i2c().i2c_write_device(c.p1, c.ext.data(), c.ext.size()); }

int32_t i2crd(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  // A larger request is shortened to what an extension can carry, not refused. Zero is refused on
  // the next line.
  const size_t count = std::min<size_t>(c.p2, wire::kMaxExtension);
  if (count == 0) return wire::kBadParam;
  std::vector<I2cSegment> segments{i2c_read(t.address, count)};
  if (!carry_reading(c, t, segments)) return wire::kI2cReadFailed;
  return reply_bytes(c, std::move(segments[0].bytes));
}

int32_t i2cwq(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 1) return wire::kBadParam;
  // A segment without bytes puts only the address on the bus, with p2 as its read/write bit, so
  // the answer tells whether a device acknowledged.
  return carry(c, t, {{t.address, c.p2 == 1, {}}}) ? 0 : wire::kI2cWriteFailed;
}

int32_t i2crs(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  std::vector<I2cSegment> segments{i2c_read(t.address, 1)};
  if (!carry_reading(c, t, segments)) return wire::kI2cReadFailed;
  // A byte is 0 to 255, so it cannot be mistaken for a negative error code.
  return segments[0].bytes[0];
}

int32_t i2cws(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  // Checked before the cast below, which would otherwise turn 0x1FF into 0xFF and write it.
  if (c.p2 > 0xFF) return wire::kBadParam;
  return carry(c, t, {i2c_write(t.address, {uint8_t(c.p2)})}) ? 0 : wire::kI2cWriteFailed;
}

// A register read: the register's number written, then `count` bytes read.
bool read_register(CommandCall& c, const Target& t, size_t count, std::vector<uint8_t>& bytes) {
  // Both segments go in one transaction, so the read follows a repeated start. Sent as two
  // transactions, another transfer could come between them and move the device's register. The
  // caller must have checked that p2 fits a byte.
  std::vector<I2cSegment> segments{i2c_write(t.address, {uint8_t(c.p2)}), i2c_read(t.address, count)};
  if (!carry_reading(c, t, segments)) return false;
  bytes = std::move(segments[1].bytes);
  return true;
}

int32_t i2crb(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF) return wire::kBadParam;
  std::vector<uint8_t> bytes;
  return read_register(c, t, 1, bytes) ? int32_t(bytes[0]) : int32_t(wire::kI2cReadFailed);
}

int32_t i2cwb(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  // The register is in p2 and the value in the extension. A client that sends no extension writes
  // 0.
  const uint32_t value = c.ext_u32();
  if (c.p2 > 0xFF || value > 0xFF) return wire::kBadParam;
  return carry(c, t, {i2c_write(t.address, {uint8_t(c.p2), uint8_t(value)})}) ? 0 : wire::kI2cWriteFailed;
}

int32_t i2crw(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF) return wire::kBadParam;
  std::vector<uint8_t> bytes;
  // Bytes 34 12 from the device answer 0x1234, or 4660.
  return read_register(c, t, 2, bytes) ? int32_t(word_of(bytes)) : wire::kI2cReadFailed;
}

int32_t i2cww(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  const uint32_t word = c.ext_u32();
  if (c.p2 > 0xFF || word > 0xFFFF) return wire::kBadParam;
  return carry(c, t, {i2c_write(t.address, register_and_word(c.p2, word))}) ? 0 : wire::kI2cWriteFailed;
}

int32_t i2cpc(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  const uint32_t word = c.ext_u32();
  if (c.p2 > 0xFF || word > 0xFFFF) return wire::kBadParam;
  // A process call: the word is written to the register and the device's answering word is read in
  // the same transaction, after a repeated start.
  std::vector<I2cSegment> segments{i2c_write(t.address, register_and_word(c.p2, word)),
                                   i2c_read(t.address, 2)};
  if (!carry_reading(c, t, segments)) return wire::kI2cReadFailed;
  return int32_t(word_of(segments[1].bytes));
}

// The SMBus block read after `written`: the device's count byte, then that
// many bytes.
int32_t read_counted_block(CommandCall& c, const Target& t, std::vector<uint8_t> written) {
  // The read starts with length 0 because its size is not known yet; `counted` makes the transfer
  // take it from the first byte the device sends.
  std::vector<I2cSegment> segments{i2c_write(t.address, std::move(written)), i2c_read(t.address, 0)};
  segments[1].counted = true;
  if (!carry_reading(c, t, segments)) return wire::kI2cReadFailed;
  // The count byte is still at the front and is left out of the reply: 03 AA BB CC answers 3 with
  // AA BB CC. A count of 0 answers 0 with no bytes.
  return reply_bytes(c, std::vector<uint8_t>(segments[1].bytes.begin() + 1, segments[1].bytes.end()));
}

int32_t i2crk(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF) return wire::kBadParam;
  return read_counted_block(c, t, {uint8_t(c.p2)});
}

// SMBus blocks hold at least one byte and at most kBlockMax.
bool block_count_fits(const CommandCall& c) { return !c.ext.empty() && c.ext.size() <= kBlockMax; }

int32_t i2cwk(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF || !block_count_fits(c)) return wire::kBadParam;
  // The count goes between register and data: three bytes for register 0x20 are sent as 20 03 and
  // then the data.
  std::vector<uint8_t> bytes{uint8_t(c.p2), uint8_t(c.ext.size())};
  bytes.insert(bytes.end(), c.ext.begin(), c.ext.end());
  return carry(c, t, {i2c_write(t.address, std::move(bytes))}) ? 0 : wire::kI2cWriteFailed;
}

int32_t i2cri(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  // Here the client names the length in the extension and the device sends no count byte, so the
  // reply is all that was read.
  const uint32_t count = c.ext_u32();
  if (c.p2 > 0xFF || count == 0 || count > kBlockMax) return wire::kBadParam;
  std::vector<uint8_t> bytes;
  if (!read_register(c, t, count, bytes)) return wire::kI2cReadFailed;
  return reply_bytes(c, std::move(bytes));
}

int32_t i2cwi(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF || !block_count_fits(c)) return wire::kBadParam;
  // Unlike i2cwk, no count byte is sent, so the device sees the data straight after the register.
  std::vector<uint8_t> bytes{uint8_t(c.p2)};
  bytes.insert(bytes.end(), c.ext.begin(), c.ext.end());
  return carry(c, t, {i2c_write(t.address, std::move(bytes))}) ? 0 : wire::kI2cWriteFailed;
}

int32_t i2cpk(CommandCall& c) {
  const Target t = target_of(c);
  if (t.result != 0) return t.result;
  if (c.p2 > 0xFF || !block_count_fits(c)) return wire::kBadParam;
  // The same message as i2cwk writes, but the device's own counted block is read back in the same
  // transaction. Its length need not match the one sent.
  std::vector<uint8_t> bytes{uint8_t(c.p2), uint8_t(c.ext.size())};
  bytes.insert(bytes.end(), c.ext.begin(), c.ext.end());
  return read_counted_block(c, t, std::move(bytes));
}

}  // namespace

// The dispatcher finds these handlers by number alone; a handler left out here answers "unknown
// command".
void register_i2c_commands(CommandTable& table) {
  table.add(wire::kI2co, i2co);
  table.add(wire::kI2cc, i2cc);
  table.add(wire::kI2cwd, i2cwd);
  table.add(wire::kI2crd, i2crd);
  table.add(wire::kI2cwq, i2cwq);
  table.add(wire::kI2crs, i2crs);
  table.add(wire::kI2cws, i2cws);
  table.add(wire::kI2crb, i2crb);
  table.add(wire::kI2cwb, i2cwb);
  table.add(wire::kI2crw, i2crw);
  table.add(wire::kI2cww, i2cww);
  table.add(wire::kI2crk, i2crk);
  table.add(wire::kI2cwk, i2cwk);
  table.add(wire::kI2cri, i2cri);
  table.add(wire::kI2cwi, i2cwi);
  table.add(wire::kI2cpc, i2cpc);
  table.add(wire::kI2cpk, i2cpk);
}

}  // namespace pigd
