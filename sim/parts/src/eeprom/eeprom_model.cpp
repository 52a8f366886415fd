/*
 * Simulates an I2C EEPROM with a two-byte address pointer, page writes and a busy time after each
 * write. A bus write only sets the pointer and holds its data back; the stop that follows stores
 * the data, starts the write cycle and saves the file. Chip carries the state behind one mutex,
 * since bus traffic and script verbs both reach it, and EepromModel attaches it to the bus and
 * offers the script side. The set verb changes memory directly, without the page and timing rules.
 */
#include "pigsim/eeprom.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>

#include "common/i2c_part_args.hpp"
#include "pigsim/file_rules.hpp"
#include "pigsim/part_args.hpp"
#include "pigsim/part_registry.hpp"

namespace pigd::sim {

namespace {

constexpr size_t kSmallest = 256;
constexpr size_t kLargest = 65536;

// Subtracting 1 flips the lowest set bit and those below it, so only a single set bit leaves 0:
// 4096 & 4095 is 0, but 4100 & 4099 is 4096. Chip::write relies on this when it uses size - 1 as
// an address mask.
bool power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

class EepromModel::Chip : public I2CDevice {
 public:
  Chip(Board& board, size_t size, std::string file, uint64_t write_cycle_us)
      : board_(board),
        memory_(size, 0xFF),
        page_(page_size(size)),
        file_(std::move(file)),
        write_cycle_us_(write_cycle_us) {}

  // The file is read only if it is a regular file no larger than the chip,
  // and taken only where the saves can write it.
  bool load(std::string& error) {
    // Without a file the chip lives in memory only and starts erased, with every byte 0xFF.
    if (file_.empty()) return true;
    std::string bytes, problem;
    bool missing = false;
    const std::string too_large = "is larger than the chip's " + std::to_string(memory_.size()) + " bytes";
    // The tests run in order and stop at the first problem, whose text goes into the error. A file
    // shorter than the chip is accepted, and the bytes beyond its end stay 0xFF.
    if (!file_rules::read_regular(file_, memory_.size(), too_large, bytes, problem, &missing) ||
        (missing && !file_rules::check_output(file_, problem)) || !can_save(problem)) {
      error = "the EEPROM's file " + file_ + ": " + problem;
      return false;
    }
    // A missing file is a new chip; the first write cycle makes the file.
    std::copy(bytes.begin(), bytes.end(), memory_.begin());
    return true;
  }

  bool write(const uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A real chip does not acknowledge during its write cycle either, so a host can poll until a
    // transfer succeeds.
    if (busy_locked()) return false;
    pending_.clear();
    const size_t mask = memory_.size() - 1;
    if (count == 1) {
      // A lone byte replaces the high half of the pointer and keeps the low half: on a 4096-byte
      // chip, 0x02 turns 0x123 into 0x223.
      pointer_ = ((size_t(data[0]) << 8) | (pointer_ & 0xFF)) & mask;
      return true;
    }
    // The mask drops address bits the chip does not have: on 4096 bytes, 0x12 0x34 selects 0x234.
    // With just these two bytes pending_ stays empty, so the stop starts no write cycle; this is
    // how a host places the pointer before a read.
    pointer_ = ((size_t(data[0]) << 8) | data[1]) & mask;
    pending_.assign(data + 2, data + count);
    return true;
  }

  bool read(uint8_t* data, size_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_locked()) return false;
    // A read that follows a write with no stop between them discards the held data, so nothing is
    // stored.
    pending_.clear();
    for (size_t i = 0; i < count; ++i) {
      data[i] = memory_[pointer_];
      // Reads run on across pages and wrap only at the end of the chip, unlike writes.
      pointer_ = (pointer_ + 1) % memory_.size();
    }
    return true;
  }

  bool quick(bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    return !busy_locked();
  }

  // Stores the held bytes within one page. With 32-byte pages and the pointer at 0x1E, four bytes
  // land at 0x1E, 0x1F, 0x00 and 0x01, and the pointer ends at 0x02. A write longer than a page
  // overwrites its own first bytes.
  void stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty()) return;
    const size_t base = pointer_ - pointer_ % page_;
    size_t offset = pointer_ % page_;
    for (uint8_t byte : pending_) {
      memory_[base + offset] = byte;
      offset = (offset + 1) % page_;
    }
    pointer_ = base + offset;
    pending_.clear();
    // Measured on the board's clock. The memory already holds the new bytes; only the refusal of
    // transfers lasts for the cycle.
    busy_until_ = board_.system().now_us() + write_cycle_us_;
    ++cycles_;
    save_locked();
  }

  // Wraps at the end of the chip, not the page, and leaves the pointer, the busy time and the
  // cycle count as they are.
  void set(size_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < bytes.size(); ++i) memory_[(address + i) % memory_.size()] = bytes[i];
    save_locked();
  }

  // Resets what a real chip loses without power. The memory and the cycle count stay.
  void power_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    pointer_ = 0;
    pending_.clear();
    busy_until_ = 0;
  }

  std::vector<uint8_t> contents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_;
  }
  unsigned pointer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unsigned(pointer_);
  }
  uint64_t cycles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cycles_;
  }
  bool busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_locked();
  }
  std::string save_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return save_error_;
  }
  size_t size() const { return memory_.size(); }

 private:
  // The caller holds mutex_, which is not recursive, so the locking accessors must not be used in
  // its place.
  bool busy_locked() const { return board_.system().now_us() < busy_until_; }

  // Whether the save's new file can be made beside the file: tried, as only
  // making it tells a read-only file system or a directory that refuses it,
  // for root too.
  bool can_save(std::string& problem) const {
    const std::string temporary = file_ + ".new";
    // O_EXCL keeps this trial from touching a file that already has the name. Such a file counts
    // as no obstacle, because save_locked truncates it, and it is not unlinked here.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) {
      problem = "cannot be saved: " + temporary + ": " + std::strerror(errno);
      return false;
    }
    if (fd >= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
    }
    return true;
  }

  // The whole contents to a new file that then takes the old one's place, so
  // a reader never sees half a write.
  void save_locked() {
    // The caller holds mutex_, so the contents cannot change while they are written.
    if (file_.empty()) return;
    const std::string temporary = file_ + ".new";
    bool ok = false;
    {
      // The inner block closes the stream before the rename, and the flush brings out write errors
      // such as a full disk while the old file is still in place.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(memory_.data()), std::streamsize(memory_.size()));
      ok = bool(out.flush());
    }
    if (ok && std::rename(temporary.c_str(), file_.c_str()) == 0) {
      save_error_.clear();
      return;
    }
    // Built before the removal below, which may change errno.
    const std::string message = "cannot save to '" + file_ + "': " + std::strerror(errno);
    std::remove(temporary.c_str());
    // A failure that repeats with every write is printed once. A successful save clears the text,
    // so the next failure is printed again.
    if (message != save_error_) std::cerr << "pigpiod-sim: eeprom: " << message << std::endl;
    save_error_ = message;
  }

  Board& board_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;
  const size_t page_;
  const std::string file_;
  const uint64_t write_cycle_us_;
  size_t pointer_ = 0;
  std::vector<uint8_t> pending_;  // a write's data bytes, stored at its stop
  uint64_t busy_until_ = 0;
  uint64_t cycles_ = 0;
  std::string save_error_;
};

// Gives 32 for 4096 bytes, 64 for 32768 and 128 for 65536. The page divides each allowed size, so
// a page never reaches past the memory.
size_t EepromModel::page_size(size_t size) { return size <= 8192 ? 32 : size <= 32768 ? 64 : 128; }

std::unique_ptr<EepromModel> EepromModel::create(Board& board, unsigned bus, unsigned address, size_t size,
                                                 const std::string& file, std::string& error,
                                                 uint64_t write_cycle_us) {
  auto chip = std::make_shared<Chip>(board, size, file, write_cycle_us);
  // Loaded before the model exists, so a file that is refused leaves nothing attached to the bus.
  if (!chip->load(error)) return nullptr;
  return std::unique_ptr<EepromModel>(new EepromModel(board, bus, address, std::move(chip)));
}

// The attachment is given chip_, as the parameter has been moved from; this needs chip_ to be
// declared before attachment_ in the class.
EepromModel::EepromModel(Board& board, unsigned bus, unsigned address, std::shared_ptr<Chip> chip)
    : chip_(std::move(chip)), attachment_(board, bus, address, chip_) {}

EepromModel::~EepromModel() = default;

std::vector<uint8_t> EepromModel::contents() const { return chip_->contents(); }
unsigned EepromModel::pointer() const { return chip_->pointer(); }
uint64_t EepromModel::write_cycles() const { return chip_->cycles(); }
bool EepromModel::busy() const { return chip_->busy(); }

namespace {

// A verb's values, checked against the chip's size: the same parse checks a
// script before it runs and carries the verb out.
struct EepromAction {
  bool dump = false;
  size_t address = 0;
  std::vector<uint8_t> bytes;  // set's
  size_t count = 0;            // dump's
};

std::string parse_eeprom_action(const std::string& verb, const std::vector<std::string>& args, size_t size,
                                EepromAction& action) {
  std::string error;
  uint64_t value = 0;
  if (verb == "set") {
    if (args.size() < 2) return "set takes ADDRESS BYTE...";
    if (!part_args::parse_unsigned(args[0], size - 1, value, "the EEPROM's address", error)) return error;
    action.address = size_t(value);
    for (size_t i = 1; i < args.size(); ++i) {
      if (!part_args::parse_unsigned(args[i], 0xFF, value, "a byte", error)) return error;
      action.bytes.push_back(uint8_t(value));
    }
    return {};
  }
  if (verb == "dump") {
    if (args.size() != 2) return "dump takes ADDRESS COUNT";
    if (!part_args::parse_unsigned(args[0], size - 1, value, "the EEPROM's address", error)) return error;
    action.address = size_t(value);
    // The count may equal the whole size, so a dump from a later address wraps round to the start
    // and shows each byte at most once.
    if (!part_args::parse_unsigned(args[1], size, value, "the count", error)) return error;
    action.count = size_t(value);
    action.dump = true;
    return {};
  }
  return "an EEPROM knows set ADDRESS BYTE... and dump ADDRESS COUNT, not '" + verb + "'";
}

}  // namespace

// Uses the size of this very chip, so an address that fits a larger one is refused here before the
// script runs.
std::string EepromModel::check(const std::string& verb, const std::vector<std::string>& args) const {
  EepromAction action;
  return parse_eeprom_action(verb, args, chip_->size(), action);
}

std::string EepromModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  EepromAction action;
  const std::string error = parse_eeprom_action(verb, args, chip_->size(), action);
  if (!error.empty()) return error;
  if (!action.dump) {
    chip_->set(action.address, action.bytes);
    return {};
  }
  // A copy taken under the lock, so that all rows show the same moment.
  const std::vector<uint8_t> memory = chip_->contents();
  std::string text;
  for (size_t i = 0; i < action.count; ++i) {
    const size_t at = (action.address + i) % memory.size();
    // Rows start at the requested address, not at a multiple of 16: a dump of 32 bytes from 0xFF8
    // on a 4096-byte chip has rows labelled 0x0FF8 and 0x0008.
    if (i % 16 == 0) text += (i ? "\n" : "") + part_args::hex(unsigned(at), 4) + ":";
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", memory[at]);
    text += byte;
  }
  std::cout << text << (action.count ? "\n" : "") << std::flush;
  return {};
}

std::string EepromModel::lost_output() const { return chip_->save_error(); }

std::string EepromModel::status() const {
  std::string status = std::to_string(chip_->size()) + " bytes, pointer " + part_args::hex(pointer(), 4) + ", " +
                       std::to_string(write_cycles()) + " write cycles";
  if (busy()) status += ", writing";
  const std::string error = chip_->save_error();
  if (!error.empty()) status += "; " + error;
  return status;
}

std::unique_ptr<Device> make_eeprom(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() < 2 || args.size() > 4) {
    error = "an EEPROM needs BUS ADDRESS [size=BYTES] [file=PATH]";
    return nullptr;
  }
  unsigned bus = 0, address = 0;
  if (!part_args::parse_i2c_place(board, args[0], args[1], "the EEPROM", bus, address, error)) return nullptr;
  uint64_t size = EepromModel::kDefaultSize;
  std::string file;
  bool size_given = false, file_given = false;
  for (size_t i = 2; i < args.size(); ++i) {
    std::string key, value;
    // The result can be ignored: a word without '=' leaves key and value empty and ends in the
    // error branch below.
    part_args::split_setting(args[i], key, value);
    if (key == "size" && !size_given) {
      if (!part_args::parse_unsigned(value, kLargest, size, "the EEPROM's size", error)) return nullptr;
      if (size < kSmallest || !power_of_two(size)) {
        error = "the EEPROM's size must be a power of two from 256 to 65536, not '" + value + "'";
        return nullptr;
      }
      size_given = true;
    } else if (key == "file" && !file_given && !value.empty()) {
      file = value;
      file_given = true;
    } else {
      error = "an EEPROM's optional settings are size=BYTES and file=PATH, each once, not '" + args[i] + "'";
      return nullptr;
    }
  }
  return EepromModel::create(board, bus, address, size_t(size), file, error);
}

void register_eeprom_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "eeprom";
  kind.arguments = "BUS ADDRESS [size=BYTES] [file=PATH]";
  kind.summary = "a 24C32-style I2C EEPROM: address pointer, sequential reads, page writes with a 5 ms write "
                 "cycle, contents kept in a file if given";
  // No check function is given, because the valid addresses depend on the size of the placed chip;
  // these entries settle only the number of arguments.
  kind.verbs = {{"set ADDRESS BYTE...", "stores bytes directly"},
                {"dump ADDRESS COUNT", "prints COUNT bytes from ADDRESS in hex"}};
  kind.make = make_eeprom;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
