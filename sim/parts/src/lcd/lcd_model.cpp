/*
 * Joins an I2C port expander to a character display controller and offers the pair as a display
 * part. Bytes written on the bus become port states with times, and the wiring says which port bit
 * feeds which controller pin. The model's queries go through the module, whose mutex keeps
 * expander and controller in step; they take copies and render them after the lock is released.
 * The rest parses the command arguments, prints or saves the picture and registers the part.
 */
#include "pigsim/lcd_model.hpp"

#include <iostream>
#include <mutex>

#include "pigsim/file_rules.hpp"
#include "pigsim/part_args.hpp"
#include "pigsim/lcd_render.hpp"
#include "pigsim/pcf8574.hpp"

namespace pigd::sim {

bool LcdWiring::valid(std::string& error) const {
  const unsigned bits[] = {rs, rw, e, backlight, d4, d4 + 1, d4 + 2, d4 + 3};
  unsigned used = 0;
  // The range test comes before the shift. Eight distinct bits from 0 to 7 fill the port, so a
  // wiring that passes uses each bit once and has D4 at 4 or below: D4 at 5 would put D7 on bit 8.
  for (unsigned bit : bits) {
    if (bit > 7) {
      error = "the display's wiring needs expander bits 0-7, with D4-D7 on D4 and the three bits above it";
      return false;
    }
    if (used & (1u << bit)) {
      error = "the display's wiring uses expander bit " + std::to_string(bit) + " twice";
      return false;
    }
    used |= 1u << bit;
  }
  return true;
}

// The expander and the controller behind one lock. The board holds it as the
// I2C device, possibly for a moment longer than the model lives.
class LcdModel::Module : public I2CDevice {
 public:
  Module(Board& board, LcdWiring wiring) : board_(board), wiring_(wiring), controller_(board.system().now_us()) {}

  bool write(const uint8_t* data, size_t count) override {
    // The board has already waited out the transfer if it times the bus.
    feed(data, count, board_.system().now_us(), board_.i2c().i2c_bus_timing());
    return true;
  }

  void feed(const uint8_t* data, size_t count, uint64_t end_us, bool bus_timing) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lambda takes the controller's pins from one port state, and the controller compares E
    // with its previous level to find the falling edge. It works on controller_ directly because
    // mutex_ is already held; a Module method that locks would not do here.
    expander_.write(data, count, end_us, bus_timing, [this](uint64_t time, uint8_t lines) {
      controller_.set_pins(time, line(lines, wiring_.rs), line(lines, wiring_.rw), line(lines, wiring_.e),
                           wiring_.d4 < 8 ? uint8_t((lines >> wiring_.d4) & 0x0F) : 0);
    });
  }

  void power_on() {
    std::lock_guard<std::mutex> lock(mutex_);
    expander_.power_on();
    controller_.power_on(board_.system().now_us());
  }

  LcdFrame frame(LcdSize size) const {
    std::lock_guard<std::mutex> lock(mutex_);
    LcdFrame frame = controller_.frame(size.columns, size.rows);
    // The backlight hangs on the expander, so the controller's frame knows nothing of it and it is
    // added here under the same lock.
    frame.backlight = line(expander_.lines(), wiring_.backlight);
    return frame;
  }

  uint8_t lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expander_.lines();
  }

  // Takes no lock itself, since lines() does.
  bool backlight() const { return line(lines(), wiring_.backlight); }

  // Hands out a copy, so a caller can read several values that belong to one moment without
  // holding the lock.
  Hd44780 controller() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return controller_;
  }

 private:
  // A bit of 8 or more reads as low, which keeps the shift within the byte for a wiring that did
  // not go through valid().
  static bool line(uint8_t lines, unsigned bit) { return bit < 8 && (lines >> bit) & 1; }

  Board& board_;
  const LcdWiring wiring_;
  mutable std::mutex mutex_;
  Pcf8574 expander_;
  Hd44780 controller_;
};

LcdModel::LcdModel(Board& board, unsigned bus, unsigned address, LcdSize size, LcdWiring wiring)
    : size_(size), module_(std::make_shared<Module>(board, wiring)), attachment_(board, bus, address, module_) {}

LcdModel::~LcdModel() = default;

void LcdModel::feed(const uint8_t* data, size_t count, uint64_t end_us, bool bus_timing) {
  module_->feed(data, count, end_us, bus_timing);
}

void LcdModel::power_on() { module_->power_on(); }

std::vector<std::string> LcdModel::text() const { return frame_text(frame()); }

std::string LcdModel::render_box() const { return frame_box(frame(), caption()); }

bool LcdModel::write_png(const std::string& path, std::string& error) const {
  return write_frame_png(frame(), path, error);
}

LcdFrame LcdModel::frame() const { return module_->frame(size_); }

bool LcdModel::backlight() const { return module_->backlight(); }

uint8_t LcdModel::expander_lines() const { return module_->lines(); }

uint64_t LcdModel::dropped() const { return module_->controller().dropped(); }

uint64_t LcdModel::wake_up_repeats() const { return module_->controller().wake_up_repeats(); }

Hd44780 LcdModel::controller() const { return module_->controller(); }

// One copy of the controller supplies both the display state and the drop count; the backlight is
// read under a lock of its own.
std::string LcdModel::caption() const {
  const Hd44780 controller = module_->controller();
  std::string caption = backlight() ? "backlight on" : "backlight off";
  if (!controller.display_on()) caption += ", display off";
  return caption + ", " + std::to_string(controller.dropped()) + " dropped";
}

std::string LcdModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "show") {
    if (!args.empty()) return "show takes no arguments";
    std::cout << render_box() << std::flush;
    return {};
  }
  if (verb == "png") {
    if (args.size() != 1) return "png takes one argument: FILE";
    std::string error;
    if (!write_png(args[0], error)) return error;
    return {};
  }
  return "a display knows show and png FILE, not '" + verb + "'";
}

// A two-row display gives '[first row] [second row] backlight on, 0 dropped'.
std::string LcdModel::status() const {
  std::string status;
  for (const std::string& row : text()) status += "[" + row + "] ";
  return status + caption();
}

namespace {

// Hex is handled here: '0x27' gives 39. The length is tested before std::stoll, so a long word is
// refused instead of throwing. '0x80' fails as above 0x7F, and a bare '0x' goes to parse_int.
bool parse_address(const std::string& word, unsigned& address, std::string& error) {
  long long number = 0;
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  if (hex) {
    const std::string digits = word.substr(2);
    const bool all_hex = digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (all_hex && digits.size() <= 2) number = std::stoll(digits, nullptr, 16);
    if (!all_hex || digits.size() > 2 || number > 0x7F) {
      error = "the display's address must be 0-127 (0x00-0x7F), not '" + word + "'";
      return false;
    }
  } else if (!part_args::parse_int(word, 0, 0x7F, number, "the display's address", error)) {
    return false;
  }
  address = unsigned(number);
  return true;
}

bool parse_wiring(const std::string& value, LcdWiring& wiring, std::string& error) {
  unsigned bits[5];
  size_t at = 0;
  for (int i = 0; i < 5; ++i) {
    const size_t comma = value.find(',', at);
    const bool last = i == 4;
    // A comma must follow each of the first four numbers and none the fifth, so '0,1,2' fails at
    // its third number and a list of six fails at its fifth.
    if (last != (comma == std::string::npos)) {
      error = "wiring= takes five bit numbers RS,RW,E,BL,D4, not '" + value + "'";
      return false;
    }
    long long bit = 0;
    const std::string word = value.substr(at, last ? std::string::npos : comma - at);
    if (!part_args::parse_int(word, 0, 7, bit, "an expander bit", error)) return false;
    bits[i] = unsigned(bit);
    at = comma + 1;
  }
  wiring = {bits[0], bits[1], bits[2], bits[3], bits[4]};
  // The numbers are in range by now; valid still refuses doubles and a D4 above 4.
  return wiring.valid(error);
}

}  // namespace

std::unique_ptr<Device> make_lcd(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.size() < 2 || args.size() > 4) {
    error = "a display needs BUS ADDRESS [16x2|20x4] [wiring=RS,RW,E,BL,D4]";
    return nullptr;
  }
  long long bus = 0;
  if (!part_args::parse_int(args[0], 0, 1000, bus, "the display's bus", error)) return nullptr;
  unsigned address = 0;
  if (!parse_address(args[1], address, error)) return nullptr;
  LcdSize size;
  LcdWiring wiring;
  bool size_given = false, wiring_given = false;
  for (size_t i = 2; i < args.size(); ++i) {
    std::string key, value;
    // The settings may come in either order; a second size or a second wiring matches neither
    // branch and ends in the error.
    if ((args[i] == "16x2" || args[i] == "20x4") && !size_given) {
      size = args[i] == "16x2" ? LcdSize{16, 2} : LcdSize{20, 4};
      size_given = true;
    } else if (part_args::split_setting(args[i], key, value) && key == "wiring" && !wiring_given) {
      if (!parse_wiring(value, wiring, error)) return nullptr;
      wiring_given = true;
    } else {
      error = "a display's optional settings are 16x2 or 20x4 and wiring=RS,RW,E,BL,D4, each once, not '" +
              args[i] + "'";
      return nullptr;
    }
  }
  // This changes the whole board, so it waits until the arguments have passed, and a refused
  // command leaves the timing as it was.
  board.i2c().set_i2c_bus_timing(true);
  return std::make_unique<LcdModel>(board, unsigned(bus), address, size, wiring);
}

void register_lcd_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "lcd";
  kind.arguments = "BUS ADDRESS [16x2|20x4] [wiring=RS,RW,E,BL,D4]";
  kind.summary = "an 8-bit I2C expander with a character display controller behind it (default wiring "
                 "0,1,2,3,4); placing one switches on I2C bus timing";
  // The function beside png tests the output path and returns an empty string when it is
  // acceptable.
  kind.verbs = {{"show", "a framed picture with the backlight and the count of dropped transfers"},
                {"png FILE", "the picture as a PNG image",
                 [](const std::vector<std::string>& args) -> std::string {
                   std::string problem;
                   return file_rules::check_output(args[0], problem) ? "" : args[0] + ": " + problem;
                 }}};
  kind.every_device_key = {'v', "show", {}};
  kind.every_device_help = "show display";
  kind.make = make_lcd;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
