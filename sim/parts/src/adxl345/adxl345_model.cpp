/*
 * Simulates an I2C accelerometer as a small register file behind an address pointer that advances
 * by itself. Callers set an acceleration in g; when a read begins while the chip is measuring,
 * that value is converted into the data registers in the format the program chose, and the bytes
 * are served from there. One mutex guards the registers, the pointers and the acceleration, which
 * the bus and the script side share.
 */
#include "pigsim/adxl345.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/i2c_part_args.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

namespace {

// A plain enum, so that the names index the register array directly. The last entry is the array's
// size.
enum Register : uint8_t {
  kDevId = 0x00,
  kFirstTapRegister = 0x1D,  // THRESH_TAP; OFSX-OFSZ are 0x1E-0x20
  kOfsX = 0x1E,
  kActTapStatus = 0x2B,
  kBwRate = 0x2C,
  kPowerCtl = 0x2D,
  kIntSource = 0x30,
  kDataFormat = 0x31,
  kDataX0 = 0x32,
  kFifoCtl = 0x38,
  kFifoStatus = 0x39,
  kRegisterCount = 0x40,
};

// Belongs to kPowerCtl, while kFullRes with the same value belongs to kDataFormat.
constexpr uint8_t kMeasure = 0x08;
constexpr uint8_t kFullRes = 0x08;
constexpr uint8_t kJustify = 0x04;
constexpr uint8_t kDataReady = 0x80;
constexpr uint8_t kWatermark = 0x02;
// Weight in g of one count in an offset register; a signed byte thus shifts an axis by about ±2 g.
constexpr double kOffsetStepG = 0.0156;
constexpr double kLargestG = 1000.0;

// True for 0x1D-0x2A, 0x2C-0x2F, 0x31 and 0x38. Writes elsewhere, such as to the id or the data
// registers, have no effect.
bool writable(uint8_t reg) {
  return (reg >= kFirstTapRegister && reg < kActTapStatus) || (reg >= kBwRate && reg < kIntSource) ||
         reg == kDataFormat || reg == kFifoCtl;
}

// The low four bits pick a power of two below 3200 Hz: code 0x0A gives 3200 / 32 = 100 Hz.
double rate_hz(uint8_t bw_rate) { return 3200.0 / double(1u << (15 - (bw_rate & 0x0F))); }

}  // namespace

class Adxl345Model::Chip : public I2CDevice {
 public:
  Chip() { power_on(); }

  // The first byte sets the pointer and the rest are stored from there, so `count` must be at
  // least 1. Writing 2D 08 starts measuring and leaves the pointer on 0x2E. Bytes for read-only
  // registers are dropped but still advance it.
  bool write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pointer_ = data[0];
    for (size_t i = 1; i < count; ++i, ++pointer_)
      if (pointer_ < kRegisterCount && writable(pointer_)) registers_[pointer_] = data[i];
    return true;
  }

  // The chip moves on to the next register when the master acknowledges a
  // byte and asks for another; the last byte of a read is not acknowledged, so
  // the pointer rests on it: two one-byte reads return the same register, and
  // a multi-byte read leaves the pointer on the register it ended with.
  bool read(uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sampling once per read keeps the six data bytes of a burst from one moment. In standby the
    // registers keep their last sample.
    if (registers_[kPowerCtl] & kMeasure) sample();
    next_ = pointer_;
    read_locked(data, count);
    return true;
  }

  // Continues the read under way from next_, without a new sample.
  void read_on(uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    read_locked(data, count);
  }

  // Clearing the registers leaves the chip in standby at 100 Hz. The acceleration is kept, as it
  // belongs to the surroundings and not to the chip.
  void power_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_.fill(0);
    registers_[kDevId] = kDeviceId;
    registers_[kBwRate] = 0x0A;
    registers_[kIntSource] = kWatermark;
    pointer_ = next_ = 0;
  }

  void set(Acceleration g) {
    std::lock_guard<std::mutex> lock(mutex_);
    g_ = g;
  }
  Acceleration get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return g_;
  }
  // Looks at a register without moving the pointer or sampling, so data registers show what the
  // last measuring read left.
  uint8_t peek(uint8_t reg) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return load(reg);
  }

 private:
  // The caller holds the mutex. Six bytes from 0x32 leave pointer_ on 0x37 and next_ on 0x38.
  void read_locked(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      pointer_ = next_;
      data[i] = load(next_++);
    }
  }

  uint8_t load(uint8_t reg) const {
    if (reg >= kRegisterCount) return 0;
    // Data-ready is worked out from the measure bit at each load, not stored.
    if (reg == kIntSource)
      return registers_[kIntSource] | ((registers_[kPowerCtl] & kMeasure) ? kDataReady : 0);
    return registers_[reg];
  }

  // The data registers from the acceleration, as the data format says.
  void sample() {
    const uint8_t format = registers_[kDataFormat];
    const unsigned range = format & 0x03;
    const bool full_res = format & kFullRes;
    const unsigned bits = full_res ? 10 + range : 10;
    // At full resolution 1 g is 256 counts in every range and the width grows from 10 to 13 bits.
    // Otherwise the width stays 10 and the scale halves per range: 1 g is 32 counts at ±16 g.
    const double lsb_per_g = full_res ? 256.0 : double(256 >> range);
    const long top = (1L << (bits - 1)) - 1;
    const double axes[3] = {g_.x, g_.y, g_.z};
    for (int axis = 0; axis < 3; ++axis) {
      // The cast makes the offset signed: 0xFF is -1 count, or -0.0156 g.
      const double offset = int8_t(registers_[kOfsX + axis]) * kOffsetStepG;
      long value = std::lround((axes[axis] + offset) * lsb_per_g);
      // Values beyond the width stick at its ends, -512 to 511 for 10 bits, instead of wrapping to
      // the other sign.
      if (value > top) value = top;
      if (value < -top - 1) value = -top - 1;
      uint16_t word = uint16_t(int16_t(value));
      // Left-justified data puts the sign in bit 15: 256 in 10 bits shifts by 6 to 0x4000.
      if (format & kJustify) word = uint16_t(word << (16 - bits));
      // Low byte first, so 256 is stored as 00 01.
      registers_[kDataX0 + 2 * axis] = uint8_t(word);
      registers_[kDataX0 + 2 * axis + 1] = uint8_t(word >> 8);
    }
  }

  mutable std::mutex mutex_;
  std::array<uint8_t, kRegisterCount> registers_{};
  uint8_t pointer_ = 0;
  uint8_t next_ = 0;  // the register after the last one read, for the read under way
  Acceleration g_;
};

// attachment_ is built from chip_, so chip_ must be declared before it in the class.
Adxl345Model::Adxl345Model(Board& board, unsigned bus, unsigned address)
    : chip_(std::make_shared<Chip>()), attachment_(board, bus, address, chip_) {}

Adxl345Model::~Adxl345Model() = default;

void Adxl345Model::set_acceleration(Acceleration g) { chip_->set(g); }
Acceleration Adxl345Model::acceleration() const { return chip_->get(); }
uint8_t Adxl345Model::register_value(uint8_t reg) const { return chip_->peek(reg); }
bool Adxl345Model::measuring() const { return chip_->peek(kPowerCtl) & kMeasure; }

std::string Adxl345Model::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb != "accel") return "an accelerometer knows accel X Y Z (in g), not '" + verb + "'";
  if (args.size() != 3) return "accel takes three numbers: X Y Z in g";
  double g[3];
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    g[i] = std::strtod(args[i].c_str(), &end);
    // An empty word needs its own test, since strtod then also stops at the terminator. The limit
    // keeps the scaled value well within a long.
    if (args[i].empty() || *end != '\0' || !std::isfinite(g[i]) || std::fabs(g[i]) > kLargestG)
      return "accel's " + std::string(1, char('X' + i)) + " must be a number of g within ±1000, not '" + args[i] +
             "'";
  }
  // Reached once all three numbers are good, so a bad one leaves the old acceleration in place.
  set_acceleration({g[0], g[1], g[2]});
  return {};
}

std::string Adxl345Model::status() const {
  const Acceleration g = acceleration();
  const uint8_t format = register_value(kDataFormat);
  char text[160];
  // The range code doubles from 2 g: codes 0 to 3 print 2, 4, 8 and 16.
  std::snprintf(text, sizeof text, "x %+.2f g, y %+.2f g, z %+.2f g; %s at %g Hz, range %u g%s", g.x, g.y, g.z,
                measuring() ? "measuring" : "standby", rate_hz(register_value(kBwRate)), 2u << (format & 3),
                (format & kFullRes) ? " full resolution" : "");
  return text;
}

std::unique_ptr<Device> make_adxl345(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 2) {
    error = "an accelerometer needs BUS ADDRESS";
    return nullptr;
  }
  unsigned bus = 0, address = 0;
  if (!part_args::parse_i2c_place(board, args[0], args[1], "the accelerometer", bus, address, error)) return nullptr;
  return std::make_unique<Adxl345Model>(board, bus, address);
}

void register_adxl345_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "adxl345";
  kind.arguments = "BUS ADDRESS";
  kind.summary = "a 3-axis I2C accelerometer (id 0xE5; rate, power, data format and data registers)";
  kind.verbs = {{"accel X Y Z", "the acceleration along each axis in g; power-on 0 0 1"}};
  kind.make = make_adxl345;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
