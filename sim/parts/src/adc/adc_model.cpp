/*
 * Simulates two SPI analogue-to-digital converters, an 8-channel 10-bit one and a 2-channel 12-bit
 * one, with one chip class that switches on the type. Scripts and callers set input voltages
 * through the model; the SPI bus hands frames to the chip, which finds the command in the bits,
 * converts the chosen input and returns the code in the same frame. One mutex guards the voltages
 * and the conversion count, which both sides use. The factory reads its whole argument list before
 * it builds a model, since building one attaches it to the bus.
 */
#include "pigsim/adc_model.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "pigsim/part_args.hpp"
#include "pigsim/spi_device.hpp"

namespace pigd::sim {

namespace {

// Upper bound for a vref given on a board line. The factory applies it; the constructor takes vref
// unchecked.
constexpr double kMaxVref = 5.5;

// The whole word must be a number, so "3.3V" is refused because strtod stops before its end.
// Negative numbers pass; range checks are the callers' job. `volts` is left alone on failure.
bool parse_volts(const std::string& word, double& volts, std::string& error) {
  const char* text = word.c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  const double number = std::strtod(text, &end);
  if (word.empty() || end != text + word.size() || errno == ERANGE || !std::isfinite(number)) {
    error = "'" + word + "' is not a number of volts";
    return false;
  }
  volts = number;
  return true;
}

std::string format_volts(double volts) {
  std::ostringstream text;
  text << volts << " V";
  return text.str();
}

}  // namespace

// The chip itself, on the bus: its inputs and its answer to a frame.
class AdcModel::Chip : public SpiDevice {
 public:
  // The size of inputs_ is the channel count from here on, and every input starts at 0 V. vref
  // must be above 0, as code_of() divides by it.
  Chip(Type type, double vref) : type_(type), vref_(vref), inputs_(type == Type::kMcp3008 ? 8 : 2, 0.0) {}

  unsigned channels() const { return unsigned(inputs_.size()); }
  unsigned bits() const { return type_ == Type::kMcp3008 ? 10 : 12; }

  bool set(unsigned channel, double volts) {
    // Out-of-range values are refused, not clamped. The negated form also refuses NaN, for which
    // both comparisons are false.
    if (channel >= inputs_.size() || !(volts >= 0.0 && volts <= vref_)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_[channel] = volts;
    return true;
  }

  // `channel` must be below channels(); it indexes the vector unchecked.
  double input(unsigned channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_[channel];
  }

  // Scales volts to steps of vref / 2^bits: with vref 3.3 and 10 bits, 1.65 V gives 512. It takes
  // no lock, because convert() calls it with the mutex already held.
  unsigned code_of(double volts) const {
    const unsigned full = 1u << bits();
    if (!(volts > 0.0)) return 0;
    // A hair over, so that a voltage meant to sit on a step is not one below it.
    const double steps = std::floor(volts / vref_ * full + 1e-9);
    // An input equal to vref comes out as 2^bits, one past the largest code, so 3.3 V of 3.3 V
    // reads 1023 and not 1024.
    return steps >= full ? full - 1 : unsigned(steps);
  }

  unsigned conversions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return conversions_;
  }

  // Bits are counted through the frame from the top bit of the first byte. For an mcp3008 frame 01
  // 80 00 the start bit is 7, single-ended is 8, the channel is 9-11 and the code goes out in bits
  // 14-23: the low two bits of the second byte and the whole third. With 512 on channel 0 the
  // answer is 00 02 00.
  std::vector<uint8_t> transfer(const uint8_t* data, size_t count, unsigned mode) override {
    std::vector<uint8_t> out(count, 0);
    // Modes 1 and 2 get zeros, and no conversion is counted.
    if (mode == 1 || mode == 2) return out;
    const size_t total = count * 8;
    auto in_bit = [&](size_t i) { return (data[i / 8] >> (7 - i % 8)) & 1u; };
    auto put_bit = [&](size_t i, unsigned bit) {
      // Bits past the end of the frame are dropped, so a short frame gets a cut-off code instead
      // of a write outside `out`.
      if (i < total && bit) out[i / 8] = uint8_t(out[i / 8] | (0x80u >> (i % 8)));
    };
    // Leading zeros are skipped, so a program may pad the command to suit its byte boundaries. A
    // frame with no 1 bit ends the search at `total` and fails the length check below.
    size_t start = 0;
    while (start < total && !in_bit(start)) ++start;
    // Bits that must follow the start bit: single/differential and D2-D0 for the mcp3008;
    // single/differential, ODD/SIGN and the bit-order choice for the mcp3202.
    const size_t config_bits = type_ == Type::kMcp3008 ? 4 : 3;
    if (start + config_bits >= total) return out;  // no complete command
    const bool single = in_bit(start + 1);
    unsigned code = 0;
    bool lsb_tail = true;
    size_t first = 0;  // where the most significant bit goes out
    if (type_ == Type::kMcp3008) {
      // Three bits give 0-7, so the result is a valid index into the eight inputs.
      const unsigned select = in_bit(start + 2) << 2 | in_bit(start + 3) << 1 | in_bit(start + 4);
      code = convert(single, select);
      // The command ends at start + 4; two bits that stay 0 come before the code.
      first = start + 7;
    } else {
      const unsigned odd = in_bit(start + 2);
      // A 0 in this bit asks for the code again, lowest bit first, after the normal one.
      lsb_tail = !in_bit(start + 3);
      code = convert(single, odd);
      // One 0 bit follows the command. In a frame 01 A0 00 the start bit is 7, so the twelve code
      // bits fill 12-23.
      first = start + 5;
    }
    const unsigned n = bits();
    for (unsigned k = 0; k < n; ++k) put_bit(first + k, (code >> (n - 1 - k)) & 1u);
    // The repeat shares the lowest bit with the first pass, so it starts at bit 1 of the code. In
    // a three-byte frame laid out as in the examples it falls past the end and put_bit drops it.
    if (lsb_tail)
      for (unsigned k = 1; k < n; ++k) put_bit(first + n - 1 + k, (code >> k) & 1u);
    return out;
  }

 private:
  // The code for a single-ended channel, or for a differential pair given by
  // the mcp3008's D2-D0 (pair D2 D1, D0 = which of the two is IN-) or the
  // mcp3202's ODD/SIGN.
  unsigned convert(bool single, unsigned select) {
    // One lock covers the count and both inputs of a pair, so set() cannot change one side between
    // the two reads.
    std::lock_guard<std::mutex> lock(mutex_);
    ++conversions_;
    if (single) return code_of(inputs_[select]);
    // Clearing the low bit gives the even channel of the pair: select 5 means pair 4 with channel
    // 5 as plus and 4 as minus. A negative difference converts to 0.
    const unsigned pair = select & ~1u;
    const bool swapped = select & 1u;
    const double plus = inputs_[swapped ? pair + 1 : pair];
    const double minus = inputs_[swapped ? pair : pair + 1];
    return code_of(plus - minus);
  }

  const Type type_;
  const double vref_;
  mutable std::mutex mutex_;
  std::vector<double> inputs_;
  unsigned conversions_ = 0;
};

AdcModel::AdcModel(Board& board, Type type, unsigned chip_enable, double vref)
    : board_(board), chip_enable_(chip_enable), vref_(vref), chip_(std::make_shared<Chip>(type, vref)) {
  // Attaching comes last, once the chip is complete, as transfers can reach it from here on.
  board_.devices().attach_spi(chip_enable_, chip_);
}

AdcModel::~AdcModel() { board_.devices().detach_spi(chip_enable_); }

std::string AdcModel::kind() const { return chip_->bits() == 10 ? "mcp3008" : "mcp3202"; }

bool AdcModel::set_input(unsigned channel, double volts) { return chip_->set(channel, volts); }
unsigned AdcModel::channels() const { return chip_->channels(); }
unsigned AdcModel::bits() const { return chip_->bits(); }
// Gives what a single-ended conversion would return, without adding to the conversion count.
unsigned AdcModel::code(unsigned channel) const { return chip_->code_of(chip_->input(channel)); }
unsigned AdcModel::conversions() const { return chip_->conversions(); }

// Returns an empty string on success and the error text otherwise.
std::string AdcModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb != "set") return "a converter knows set CHANNEL VOLTS, not '" + verb + "'";
  if (args.size() != 2) return "set takes CHANNEL VOLTS";
  long long channel = 0;
  std::string error;
  if (!part_args::parse_int(args[0], 0, channels() - 1, channel, "the channel", error)) return error;
  double volts = 0.0;
  if (!parse_volts(args[1], volts, error)) return error;
  // The channel has passed its range check, so a refusal here can only be about the voltage.
  if (!set_input(unsigned(channel), volts)) {
    std::ostringstream text;
    text << "the input must be 0 to " << vref_ << " V (vref), not " << args[1];
    return text.str();
  }
  return "";
}

// The main SPI's chip enables are fixed lines: CE0 is GPIO 8 and CE1 is GPIO 7.
std::vector<unsigned> AdcModel::lines() const { return {chip_enable_ == 0 ? 8u : 7u}; }

std::string AdcModel::status() const {
  std::string text;
  for (unsigned ch = 0; ch < channels(); ++ch) {
    text += (ch ? ", ch" : "ch") + std::to_string(ch) + " " + format_volts(chip_->input(ch));
  }
  return text + " (vref " + format_volts(vref_) + "), " + std::to_string(conversions()) + " conversions";
}

namespace {

// Serves both kinds. On failure it returns null with `error` set. Settings may come in any order,
// and a repeated one overrides the earlier.
std::unique_ptr<Device> make_adc(AdcModel::Type type, const char* kind, Board& board,
                                 const std::vector<std::string>& args, std::string& error) {
  const std::string usage = std::string(kind) + " takes CE [vref=V] [chN=VOLTS]...";
  if (args.empty()) {
    error = usage;
    return nullptr;
  }
  long long ce = 0;
  if (!part_args::parse_int(args[0], 0, 1, ce, std::string(kind) + " CE (the main SPI's chip enable)", error))
    return nullptr;
  double vref = AdcModel::kDefaultVref;
  // Channel voltages wait here until vref is final, so "ch0=4 vref=5" works although 4 V may be
  // over the default vref.
  std::vector<std::pair<unsigned, double>> inputs;
  const unsigned channels = type == AdcModel::Type::kMcp3008 ? 8 : 2;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string key;
    std::string value;
    if (!part_args::split_setting(args[i], key, value)) {
      error = usage + ", not '" + args[i] + "'";
      return nullptr;
    }
    double volts = 0.0;
    if (!parse_volts(value, volts, error)) return nullptr;
    if (key == "vref") {
      if (!(volts > 0.0 && volts <= kMaxVref)) {
        error = std::string(kind) + " vref must be above 0 and at most 5.5 V, not " + value;
        return nullptr;
      }
      vref = volts;
    } else if (key.size() > 2 && key.compare(0, 2, "ch") == 0) {
      long long channel = 0;
      if (!part_args::parse_int(key.substr(2), 0, channels - 1, channel, std::string(kind) + " channel", error))
        return nullptr;
      inputs.emplace_back(unsigned(channel), volts);
    } else {
      error = usage + ", not '" + args[i] + "'";
      return nullptr;
    }
  }
  // The model is on the bus from here; if an input is refused below, the early return destroys it
  // and so detaches it.
  auto model = std::make_unique<AdcModel>(board, type, unsigned(ce), vref);
  for (const auto& input : inputs) {
    if (!model->set_input(input.first, input.second)) {
      std::ostringstream text;
      text << kind << " ch" << input.first << " must be 0 to " << vref << " V (vref), not " << input.second;
      error = text.str();
      return nullptr;
    }
  }
  return model;
}

void register_adc(PartRegistry& registry, const char* name, const char* summary, PartKind::Factory make,
                  unsigned channels) {
  PartKind kind;
  kind.kind = name;
  kind.arguments = "CE [vref=V] [chN=VOLTS]...";
  kind.summary = summary;
  // `channels` is used just for this help text. It must agree with the counts in Chip and
  // make_adc.
  kind.verbs = {{"set CHANNEL VOLTS", "channel 0-" + std::to_string(channels - 1) + "'s input, 0 to vref"}};
  kind.make = make;
  registry.add(std::move(kind));
}

}  // namespace

std::unique_ptr<Device> make_mcp3008(Board& board, const std::vector<std::string>& args, std::string& error) {
  return make_adc(AdcModel::Type::kMcp3008, "mcp3008", board, args, error);
}

std::unique_ptr<Device> make_mcp3202(Board& board, const std::vector<std::string>& args, std::string& error) {
  return make_adc(AdcModel::Type::kMcp3202, "mcp3202", board, args, error);
}

void register_adc_parts(PartRegistry& registry) {
  register_adc(registry, "mcp3008", "an 8-channel 10-bit converter on the main SPI (vref 3.3 V)", make_mcp3008, 8);
  register_adc(registry, "mcp3202", "a 2-channel 12-bit converter on the main SPI (vref 3.3 V)", make_mcp3202, 2);
}

}  // namespace pigd::sim
