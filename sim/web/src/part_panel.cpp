/*
 * Builds the page's JSON about the board's parts and runs the page's actions on them. attach lends
 * it a run's devices and host; without them the lists are empty and actions answer 409. An action
 * passes the script splitter and parser, then the page's own refusals, then the host, and joins
 * the session only if it succeeds. One mutex is held for the whole of each call from attach to
 * session_script, so state reads, actions and detach wait for each other.
 */
#include "part_panel.hpp"

#include <cmath>
#include <cstdio>

#include "json_text.hpp"
#include "pigsim/eeprom.hpp"
#include "pigsim/lcd_model.hpp"
#include "pigsim/lcd_render.hpp"
#include "pigsim/output_model.hpp"
#include "pigsim/part_registry.hpp"
#include "pigsim/servo_model.hpp"
#include "pigsim/text_format.hpp"

namespace pigd::sim {

namespace {

std::string json_numbers(const std::vector<unsigned>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out + "]";
}

// A word as a script line writes it: quoted when it holds blanks, quotes,
// backslashes or '#', or is empty.
std::string script_word(const std::string& word) {
  // The word say "hi" becomes "say \"hi\"", and an empty word becomes "", which would otherwise
  // vanish from the line.
  if (!word.empty() && word.find_first_of(" \t\"\\#") == std::string::npos) return word;
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The fragment starts with a comma, so it has to follow an earlier member of an open object. The
// cursor goes out as row, column, underline and blink, the last two as 0 or 1.
std::string lcd_state(const LcdModel& lcd) {
  const LcdFrame frame = lcd.frame();
  std::string out = ",\"lcd\":{\"columns\":" + std::to_string(frame.columns) + ",\"rows\":" + std::to_string(frame.rows);
  out += ",\"on\":" + std::string(frame.display_on ? "true" : "false");
  out += ",\"backlight\":" + std::string(frame.backlight ? "true" : "false");
  out += ",\"cursor\":[" + std::to_string(frame.cursor_row) + "," + std::to_string(frame.cursor_col) + "," +
         (frame.cursor_underline ? "1" : "0") + "," + (frame.cursor_blink ? "1" : "0") + "]";
  out += ",\"codes\":" + json_numbers({frame.codes.begin(), frame.codes.end()});
  out += ",\"cgram\":" + json_numbers({frame.cgram.begin(), frame.cgram.end()});
  return out + "}";
}

std::string eeprom_state(const EepromModel& eeprom) {
  static const char kHex[] = "0123456789abcdef";
  const std::vector<uint8_t> bytes = eeprom.contents();
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first: 0x3c gives "3c", so byte n stands at characters 2n and 2n + 1.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return ",\"bytes\":\"" + hex + "\",\"pointer\":" + std::to_string(eeprom.pointer());
}

// A verb's argument that names a file: scripts may, the page may not.
bool names_file(const PartVerb& verb) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = verb.syntax.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = verb.syntax.find(' ', at);
    // For the last word `end` is npos: substr stops at the end of the text, and the next search,
    // starting from npos, finds nothing and ends the loop.
    words.push_back(verb.syntax.substr(at, end - at));
    at = end;
  }
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word = words[i];
    // Marks around an argument come off first, so "[FILE]" and "FILE..." both count as FILE. A
    // word of brackets alone becomes empty and matches nothing.
    word.erase(0, word.find_first_not_of('['));
    word.erase(word.find_last_not_of("].") + 1);
    if (word == "FILE" || word == "PATH") return true;
  }
  return false;
}

// Compares the syntax up to its first blank, or all of it for a verb without arguments. The result
// points into kind.verbs, so it is good only while that kind lives; it is null when nothing
// matches.
const PartVerb* find_verb(const PartKind& kind, const std::string& name) {
  for (const PartVerb& verb : kind.verbs)
    if (verb.syntax.substr(0, verb.syntax.find(' ')) == name) return &verb;
  return nullptr;
}

// The script reader's place ("page:1: ") says nothing on the page.
std::string without_place(const std::string& error) {
  static const std::string kPlace = "page:1: ";
  return error.compare(0, kPlace.size(), kPlace) == 0 ? error.substr(kPlace.size()) : error;
}

std::string rounded(double value) { return std::to_string(long(std::lround(value))); }

}  // namespace

// Only the addresses are kept, so the devices and the host have to live until detach returns. The
// old session is cleared because its times belong to the earlier run.
void PartPanel::attach(const DeviceSet& devices, RunHost& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = &devices;
  host_ = &host;
  session_.clear();
}

// The session stays, so it can still be saved as a script after the run.
void PartPanel::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = nullptr;
  host_ = nullptr;
}

std::string PartPanel::description() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out = "[";
  if (!devices_) return "[]";
  bool first = true;
  for (const DeviceSet::Entry& entry : devices_->entries()) {
    out += first ? "{" : ",{";
    first = false;
    out += "\"name\":" + json_string(entry.name) + ",\"kind\":" + json_string(entry.kind);
    // A kind the registry does not know still gets its name, lines and I2C places, but no summary,
    // arguments or verbs.
    if (const PartKind* kind = part_registry().find(entry.kind)) {
      out += ",\"summary\":" + json_string(kind->summary) + ",\"arguments\":" + json_string(kind->arguments);
      out += ",\"verbs\":[";
      for (size_t i = 0; i < kind->verbs.size(); ++i)
        out += std::string(i ? "," : "") + "{\"syntax\":" + json_string(kind->verbs[i].syntax) +
               ",\"help\":" + json_string(kind->verbs[i].help) +
               (names_file(kind->verbs[i]) ? ",\"file\":true" : "") + "}";
      out += "]";
    }
    if (dynamic_cast<const LcdModel*>(entry.device.get())) out += ",\"picture\":true";
    out += ",\"lines\":" + json_numbers(entry.device->lines());
    out += ",\"i2c\":[";
    const auto places = entry.device->i2c_places();
    for (size_t i = 0; i < places.size(); ++i)
      out += std::string(i ? "," : "") + "[" + std::to_string(places[i].bus) + "," + std::to_string(places[i].address) + "]";
    out += "]}";
  }
  return out + "]";
}

std::vector<std::string> PartPanel::states(uint32_t now_tick) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  if (!devices_) return out;
  // state_of relies on the mutex held here; it must not lock it again, as a std::mutex is not
  // recursive.
  for (const DeviceSet::Entry& entry : devices_->entries()) out.push_back(state_of(entry, now_tick));
  return out;
}

std::string PartPanel::state_of(const DeviceSet::Entry& entry, uint32_t now_tick) const {
  const Device& device = *entry.device;
  std::string extra;
  std::string status;
  // The plain outputs and the servo are read from the page's own ring of
  // their line's changes: their status() scans the board's whole record.
  const auto* output = dynamic_cast<const OutputModel*>(&device);
  const auto* servo = dynamic_cast<const ServoModel*>(&device);
  const std::vector<unsigned> lines = device.lines();
  // The ring covers header lines only, and its waveform is that of one line, so a part with other
  // or several lines goes to status() below.
  if ((output || servo) && lines.size() == 1 && lines[0] < kHeaderLines) {
    const LineActivity::Wave wave = activity_.wave(lines[0], now_tick);
    // Half a period is added to round to the nearest: 3822 us gives 1001911 / 3822 = 262, where
    // plain division gives 261. A period of 0, when no wave was measured, gives 0.
    const unsigned hertz = wave.period_us ? unsigned((1000000 + wave.period_us / 2) / wave.period_us) : 0;
    if (servo) {
      if (wave.repeating && wave.high_us > 0) {
        const double angle = ServoModel::angle_of(wave.high_us);
        status = "angle " + rounded(angle) + " degrees, pulse " + std::to_string(wave.high_us) + " us";
        extra = ",\"angle\":" + rounded(angle);
      } else {
        status = "no pulses";
      }
    } else if (wave.repeating && entry.kind == "led") {
      const double share = double(wave.high_us) / double(wave.period_us);
      status = "brightness " + rounded(share * 100) + "%, " + std::to_string(hertz) + " Hz";
      extra = ",\"brightness\":" + rounded(share * 100);
    } else if (wave.repeating) {
      status = "tone " + std::to_string(hertz) + " Hz";
      extra = ",\"tone\":" + std::to_string(hertz);
    } else {
      // A steady line makes no edges, so without a repeating wave its latest level tells on from
      // off.
      const unsigned level = activity_.level(lines[0]);
      status = level ? "on" : "off";
      extra = entry.kind == "led" ? ",\"brightness\":" + std::string(level ? "100" : "0") : ",\"tone\":0";
    }
  } else {
    status = device.status();
    if (const auto* lcd = dynamic_cast<const LcdModel*>(&device)) extra = lcd_state(*lcd);
    if (const auto* eeprom = dynamic_cast<const EepromModel*>(&device)) extra = eeprom_state(*eeprom);
  }
  return "{\"name\":" + json_string(entry.name) + ",\"status\":" + json_string(status) + extra + "}";
}

PartPanel::Outcome PartPanel::perform(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!devices_ || !host_) return {409, "the board has no parts now (no board description is running)"};
  std::vector<TextLine> lines;
  std::string error;
  if (!split_text_lines(line, "page", lines, error)) return {400, without_place(error)};
  if (lines.size() != 1) return {400, "one action a request: NAME VERB ARGS..."};
  const std::vector<std::string>& words = lines[0].words;
  if (!devices_->find(words[0]))
    return {404, "no part '" + words[0] + "' on this board (it has " + devices_->names() + ")"};
  // The script's own parser checks the verb and its arguments.
  Script script;
  if (!parse_script(line, "page", *devices_, script, error)) return {400, without_place(error)};
  // Finding the part by name does not prove that the parser read a part action, so the result is
  // checked too: one step, of device kind, with no time or condition of its own.
  if (script.steps.size() != 1 || script.steps[0].kind != ScriptStep::Kind::kDevice ||
      script.steps[0].when != ScriptStep::When::kAfterPrevious || script.steps[0].time_us != 0)
    return {400, "the page carries out part actions only: NAME VERB ARGS..."};
  const ScriptStep& step = script.steps[0];
  const DeviceSet::Entry& entry = *devices_->find(step.device);
  if (const PartKind* kind = part_registry().find(entry.kind)) {
    const PartVerb* verb = find_verb(*kind, step.verb);
    if (verb && names_file(*verb))
      return {403, "the page names no files: '" + verb->syntax + "' is for scripts and keys" +
                       (dynamic_cast<const LcdModel*>(entry.device.get())
                            ? "; the card's picture link gives the PNG to the browser"
                            : "")};
  }
  // Answered without reaching the host, so it is not kept in the session either.
  if (step.verb == "show")
    return {200, step.device + " show: the card shows " + step.device +
                     " as it is, live (show prints it in the terminal from a script or a key)"};
  // Read before the action, so that the time it takes does not shift the recorded moment.
  const uint64_t at_us = host_->elapsed_us();
  const std::string why = host_->perform(*devices_->find(step.device)->device, step.verb, step.args);
  // An empty string means success; a failed action returns here and stays out of the replay.
  if (!why.empty()) return {422, step.device + " " + step.verb + ": " + why};
  // Words are quoted anew from the parsed step, so a blank inside one does not split it on replay.
  // A time of 1234567 us is recorded as 1234000.
  std::string text = script_word(step.device) + " " + script_word(step.verb);
  for (const std::string& arg : step.args) text += " " + script_word(arg);
  // Whole milliseconds keep the script readable; the order is kept.
  session_.push_back("at " + format_duration(at_us / 1000 * 1000) + " " + text);
  return {200, text};
}

PartPanel::Outcome PartPanel::picture(const std::string& name, std::string& png) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!devices_) return {409, "the board has no parts now (no board description is running)"};
  const DeviceSet::Entry* entry = devices_->find(name);
  if (!entry) return {404, "no part '" + name + "' on this board (it has " + devices_->names() + ")"};
  const auto* lcd = dynamic_cast<const LcdModel*>(entry->device.get());
  if (!lcd) return {400, name + " has no picture: only a display has one"};
  const std::vector<uint8_t> bytes = frame_png(lcd->frame());
  // `png` is written only here, so with any status but 200 the caller's string keeps what it held.
  png.assign(bytes.begin(), bytes.end());
  return {200, name};
}

std::string PartPanel::session_script() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no actions yet, these comment lines are the whole script.
  std::string out = "# The actions made at pigpiod-sim's web page, at their times since the start:\n"
                    "# play them again with --script FILE.\n";
  for (const std::string& line : session_) out += line + "\n";
  return out;
}

}  // namespace pigd::sim
