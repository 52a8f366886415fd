/*
 * Turns the text of a board description into a configured board and a set of named devices. Each
 * line is split into words, checked for a repeated once-only setting, tried as a setting, and
 * otherwise built as a device of the form KIND NAME ARGS. A BoardLayout that lives for one load
 * keeps track of taken lines, addresses and buses, while the caller's DeviceSet receives the built
 * devices and answers name lookups. The first problem ends the load with an error; settings
 * applied and devices added before it stay as they are.
 */
#include "pigsim/board_file.hpp"

#include <algorithm>
#include <cctype>

#include "board_layout.hpp"
#include "pigsim/script.hpp"
#include "pigsim/text_format.hpp"

namespace pigd::sim {

void DeviceSet::add(Entry entry) { entries_.push_back(std::move(entry)); }

// Returns a pointer into the storage behind entries_, so a later add() can leave it dangling; use
// the result before adding. Names compare case-sensitively, and null means no such device.
const DeviceSet::Entry* DeviceSet::find(const std::string& name) const {
  for (const Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::string DeviceSet::names() const {
  if (entries_.empty()) return "none";
  std::string list;
  for (const Entry& entry : entries_) {
    if (!list.empty()) list += ", ";
    list += entry.name;
  }
  return list;
}

namespace {

// The first character must be a letter; the loop then covers the whole name, and that letter
// passes it again. So 'led-1.a' is accepted while '1led' and an empty string are not. The casts to
// unsigned char are needed because the ctype functions are undefined for negative char values.
bool valid_name(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

bool known_kind(const std::string& kind) {
  for (const std::string& known : device_kinds()) {
    if (known == kind) return true;
  }
  return false;
}

std::string known_kinds() {
  std::string list;
  for (const std::string& kind : device_kinds()) {
    if (!list.empty()) list += ", ";
    list += kind;
  }
  return list.empty() ? "none" : list;
}

// The board's own settings. Returns true if `words` is one (then `message` is
// empty on success, else says what is wrong).
bool apply_setting(Board& board, const std::vector<std::string>& words, std::string& message) {
  const std::string& key = words[0];
  const size_t count = words.size() - 1;
  uint64_t value = 0;
  if (key == "tick") {
    if (count != 1 || !parse_number(words[1], 0xFFFFFFFFu, value)) {
      message = "tick takes one number, 0 to 4294967295 (or 0x0 to 0xFFFFFFFF)";
    } else {
      board.timer().set_tick(uint32_t(value));
    }
    return true;
  }
  if (key == "revision") {
    if (count != 1 || !parse_number(words[1], 0xFFFFFFFFu, value)) {
      message = "revision takes one number, e.g. 0xA02082";
    } else {
      board.system().set_hardware_revision(uint32_t(value));
    }
    return true;
  }
  if (key == "i2c-buses") {
    std::vector<unsigned> buses;
    // No arguments leave the list empty, which declares a board without buses. The board is set
    // only after the whole list has passed, so a bad or repeated number leaves its buses as they
    // were.
    for (size_t i = 1; i < words.size(); ++i) {
      if (!parse_number(words[i], 255, value)) {
        message = "'" + words[i] + "' is not a bus number (0 to 255)";
        return true;
      }
      if (std::find(buses.begin(), buses.end(), unsigned(value)) != buses.end()) {
        message = "bus " + std::to_string(value) + " is named twice";
        return true;
      }
      buses.push_back(unsigned(value));
    }
    board.i2c().set_buses(buses);
    return true;
  }
  if (key == "pull") {
    const std::string& pud = words.back();
    // Any other last word maps to kPullOff here, but the check below rejects it before mode is
    // used. A count of at least 2 means there is a line number as well as the direction.
    const unsigned mode = pud == "up" ? kPullUp : pud == "down" ? kPullDown : kPullOff;
    if (count < 2 || (pud != "up" && pud != "down" && pud != "off")) {
      message = "pull takes the lines and then up, down or off, e.g. pull 17 27 22 up";
      return true;
    }
    // Stops before the last word, which is the direction: for pull 17 27 22 up, i runs from 1 to
    // 3.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
      if (!parse_number(words[i], kLineCount - 1, value)) {
        message = "'" + words[i] + "' is not a line (0 to " + std::to_string(kLineCount - 1) + ")";
        return true;
      }
      board.lines().set_pull(unsigned(value), mode);
    }
    return true;
  }
  if (key == "i2c-lines") {
    uint64_t sda = 0, scl = 0;
    if (count != 3 || !parse_number(words[1], 31, sda) || !parse_number(words[2], 31, scl) ||
        !parse_number(words[3], 255, value) || sda == scl) {
      message = "i2c-lines takes SDA SCL BUS: two different lines 0 to 31 and a bus 0 to 255";
    } else {
      board.i2c().set_i2c_bus_lines(unsigned(sda), unsigned(scl), unsigned(value));
    }
    return true;
  }
  if (key == "permit-mask") {
    if (count != 1 || !parse_number(words[1], (uint64_t(1) << kLineCount) - 1, value)) {
      message = "permit-mask takes one mask of lines (bit n = line n), e.g. 0x0FFFFFFC";
    } else {
      board.system().set_user_mask(value);
    }
    return true;
  }
  if (key == "permit") {
    if (count == 0) {
      message = "permit takes the lines clients may change besides the default ones, e.g. permit 0 1 30";
      return true;
    }
    // Starts from the mask in force, so permit adds lines to it where permit-mask hands over a
    // whole new one. For permit 0 1 30 the bits ORed in are 0x40000003.
    uint64_t mask = board.system().user_mask();
    for (size_t i = 1; i < words.size(); ++i) {
      if (!parse_number(words[i], kLineCount - 1, value)) {
        message = "'" + words[i] + "' is not a line (0 to " + std::to_string(kLineCount - 1) + ")";
        return true;
      }
      mask |= uint64_t(1) << value;
    }
    board.system().set_user_mask(mask);
    return true;
  }
  if (key == "i2c-timing") {
    if (count == 1 && (words[1] == "on" || words[1] == "off")) {
      board.i2c().set_i2c_bus_timing(words[1] == "on");
    } else {
      message = "i2c-timing takes on or off";
    }
    return true;
  }
  return false;
}

}  // namespace

bool load_board(Board& board, const std::string& text, const std::string& source, DeviceSet& devices,
                std::string& error) {
  std::vector<TextLine> lines;
  if (!split_text_lines(text, source, lines, error)) return false;
  BoardLayout layout;
  for (const TextLine& line : lines) {
    const std::vector<std::string>& words = line.words;
    std::string message;
    // Must come before apply_setting, so that a repeated setting is refused before it reaches the
    // board.
    if (layout.set_twice(words, line.number, message)) {
      error = at_line(source, line.number, message);
      return false;
    }
    if (apply_setting(board, words, message)) {
      if (!message.empty()) {
        error = at_line(source, line.number, message);
        return false;
      }
      // apply_setting has already vetted the numbers, and set_twice lets this key through only
      // once. The layout keeps its own copy for the check after the loop.
      if (words[0] == "i2c-buses") layout.declare_buses(words);
      continue;
    }
    const std::string& kind = words[0];
    if (!known_kind(kind)) {
      error = at_line(source, line.number,
                      "unknown device kind or setting '" + kind + "' (device kinds: " + known_kinds() +
                          "; settings: tick, revision, pull, permit, permit-mask, i2c-buses, i2c-lines, i2c-timing)");
      return false;
    }
    if (words.size() < 2) {
      error = at_line(source, line.number, "'" + kind + "' needs a name: KIND NAME ARGS...");
      return false;
    }
    const std::string& name = words[1];
    if (!valid_name(name)) {
      error = at_line(source, line.number,
                      "'" + name + "' is not a device name (a letter, then letters, digits, '_', '-' or '.')");
      return false;
    }
    if (is_script_word(name)) {
      error = at_line(source, line.number, "'" + name + "' is a script word and cannot name a device");
      return false;
    }
    if (const DeviceSet::Entry* other = devices.find(name)) {
      error = at_line(source, line.number,
                      "the name '" + name + "' is taken already (line " + std::to_string(other->line) + ")");
      return false;
    }
    // At least two words are certain here, so begin() + 2 is at most end(), and a device without
    // arguments gets an empty list.
    const std::vector<std::string> args(words.begin() + 2, words.end());
    std::string why;
    std::unique_ptr<Device> device = make_device(board, kind, args, why);
    if (!device) {
      if (why.empty()) why = "cannot be built from these arguments";
      error = at_line(source, line.number, kind + " " + name + ": " + why);
      return false;
    }
    // The device must be built before it can be placed, since the layout asks it for its lines and
    // addresses. When placing fails, the unique_ptr destroys it and it never joins devices.
    if (!layout.place(*device, kind + " " + name, line.number, message)) {
      error = at_line(source, line.number, message);
      return false;
    }
    devices.add({name, kind, line.number, std::move(device)});
  }
  // Last, as i2c-buses may come after the parts on them.
  for (const DeviceSet::Entry& entry : devices.entries()) {
    std::string message;
    if (!layout.on_declared_buses(*entry.device, message)) {
      error = at_line(source, entry.line, entry.kind + " " + entry.name + ": " + message);
      return false;
    }
  }
  return true;
}

bool load_board_file(Board& board, const std::string& path, DeviceSet& devices, std::string& error) {
  std::string text;
  if (!read_text_file(path, text, error)) return false;
  return load_board(board, text, path, devices, error);
}

}  // namespace pigd::sim
