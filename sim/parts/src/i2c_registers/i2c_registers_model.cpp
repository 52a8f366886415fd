/*
 * Simulates an I2C device that is a table of registers, one to four bytes wide, high byte first.
 * Bus writes and reads reach the chip object, which keeps the register values and a pointer that a
 * write's first byte selects. The perform and status methods work on the same chip from the
 * command side, so a value set there is what a later bus read returns. One mutex guards the values
 * and the position. The factory checks its arguments and parses the map file before it builds the
 * device.
 */
#include <mutex>

#include "common/i2c_part_args.hpp"
#include "pigsim/file_rules.hpp"
#include "pigsim/i2c_registers.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

class I2cRegistersModel::Chip : public I2CDevice {
 public:
  // Members are initialised in declaration order: power_on_ copies the map first, then registers_
  // takes it over. With the declarations swapped, the power-on copy would come from a moved-from
  // map.
  explicit Chip(RegisterMap map) : power_on_(map), registers_(std::move(map)) {}

  bool write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    select(data[0]);
    // In a two-byte register, 0x12 then 0x34 arrive with byte_ at 0 and 1, so the shifts are 8 and
    // 0 and the value becomes 0x1234. Bytes for read-only or unlisted registers are discarded but
    // still move the position, so the bytes after them land where they belong.
    for (size_t i = 1; i < count; ++i) {
      auto it = registers_.find(pointer_);
      if (it != registers_.end() && !it->second.read_only) {
        const unsigned shift = 8 * (it->second.width - 1 - byte_);
        it->second.value = (it->second.value & ~(0xFFu << shift)) | uint32_t(data[i]) << shift;
      }
      advance(it, pointer_);
    }
    return true;
  }

  // A read starts at the first byte of the selected register and goes on
  // byte by byte while the master acknowledges; the pointer stays on the
  // register of the last byte read, so a read without a register number
  // before it reads that register again, as a sensor's reading is polled.
  bool read(uint8_t* data, size_t count) override {
    {
      // The inner block gives the lock back before read_on takes it; one thread cannot lock a
      // std::mutex twice.
      std::lock_guard<std::mutex> lock(mutex_);
      byte_ = 0;
      next_ = pointer_;
    }
    read_on(data, count);
    return true;
  }

  void read_on(uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      // Reading two bytes of a two-byte register 5 leaves next_ at 6 but pointer_ at 5; a third
      // byte would move pointer_ to 6. Registers the map does not list read as 0.
      pointer_ = next_;
      auto it = registers_.find(pointer_);
      data[i] = it == registers_.end() ? 0 : uint8_t(it->second.value >> (8 * (it->second.width - 1 - byte_)));
      advance(it, next_);
    }
  }

  bool set(unsigned reg, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registers_.find(reg);
    if (it == registers_.end()) return false;
    const unsigned width = it->second.width;
    // A four-byte register takes the value as it is, because shifting a 32-bit 1 by 32 is
    // undefined; for two bytes the mask is 0xFFFF.
    it->second.value = width == 4 ? value : value & ((1u << (8 * width)) - 1);
    return true;
  }

  void power_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_ = power_on_;
    pointer_ = next_ = 0;
    byte_ = 0;
  }

  RegisterMap registers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registers_;
  }
  unsigned pointer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pointer_;
  }

 private:
  void select(uint8_t reg) {
    pointer_ = reg;
    byte_ = 0;
  }
  // On to the register's next byte, or the next register's first.
  void advance(RegisterMap::const_iterator it, unsigned& reg) {
    // An unlisted register counts as one byte wide. After 0xFF the number wraps to 0.
    const unsigned width = it == registers_.end() ? 1 : it->second.width;
    if (++byte_ < width) return;
    byte_ = 0;
    reg = (reg + 1) & 0xFF;
  }

  mutable std::mutex mutex_;
  const RegisterMap power_on_;
  RegisterMap registers_;
  unsigned pointer_ = 0;
  unsigned next_ = 0;  // where the read under way goes on
  unsigned byte_ = 0;
};

I2cRegistersModel::I2cRegistersModel(Board& board, unsigned bus, unsigned address, RegisterMap map)
    : chip_(std::make_shared<Chip>(std::move(map))), attachment_(board, bus, address, chip_) {}

I2cRegistersModel::~I2cRegistersModel() = default;

bool I2cRegistersModel::set(unsigned reg, uint32_t value) { return chip_->set(reg, value); }
RegisterMap I2cRegistersModel::registers() const { return chip_->registers(); }

std::string I2cRegistersModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb != "set") return "a register device knows set REGISTER VALUE, not '" + verb + "'";
  if (args.size() != 2) return "set takes REGISTER VALUE";
  uint64_t reg = 0, value = 0;
  std::string error;
  if (!part_args::parse_unsigned(args[0], 0xFF, reg, "the register", error)) return error;
  // Widths do not change after construction, so a limit worked out from this copy still holds when
  // set takes the lock again.
  const RegisterMap map = registers();
  auto it = map.find(unsigned(reg));
  if (it == map.end()) return "the register map has no register " + part_args::hex(unsigned(reg));
  const uint64_t largest = (uint64_t(1) << (8 * it->second.width)) - 1;
  if (!part_args::parse_unsigned(args[1], largest, value, "register " + args[0] + "'s value", error)) return error;
  set(unsigned(reg), uint32_t(value));
  return {};
}

std::string I2cRegistersModel::status() const {
  std::string status = "pointer " + part_args::hex(chip_->pointer()) + ";";
  for (const auto& [reg, entry] : registers())
    status += " " + part_args::hex(reg) + "=" + part_args::hex(entry.value, int(2 * entry.width)).substr(2);
  return status;
}

std::unique_ptr<Device> make_i2c_registers(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 3) {
    error = "a register device needs BUS ADDRESS FILE";
    return nullptr;
  }
  unsigned bus = 0, address = 0;
  if (!part_args::parse_i2c_place(board, args[0], args[1], "the register device", bus, address, error))
    return nullptr;
  // A register map is a page of text; the limit keeps a device or a huge
  // file from being read whole.
  constexpr uint64_t kLargestFile = 1024 * 1024;
  std::string text, problem;
  if (!file_rules::read_regular(args[2], kLargestFile, "is larger than 1024 KiB; not a register file", text,
                                problem)) {
    error = "the register file " + args[2] + ": " + problem;
    return nullptr;
  }
  RegisterMap map;
  if (!parse_register_map(text, args[2], map, error)) return nullptr;
  return std::make_unique<I2cRegistersModel>(board, bus, address, std::move(map));
}

void register_i2c_registers_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "i2c-registers";
  kind.arguments = "BUS ADDRESS FILE";
  kind.summary = "a generic I2C register device whose registers (REGISTER WIDTH VALUE [ro] a line) come from FILE";
  kind.verbs = {{"set REGISTER VALUE", "gives a register a new value, a read-only one too"}};
  kind.make = make_i2c_registers;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
