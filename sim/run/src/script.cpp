/*
 * Turns a script's text into timed steps and plays them against a running program and its
 * simulated devices. One ScriptParser takes the lines in file order, because it carries the
 * earliest possible time from line to line, and it checks names, numbers and verbs so that such
 * mistakes stop the script before it runs. play_script then walks the steps through a RunHost,
 * which supplies the clock, the output and the waiting. It returns at the first failure,
 * interruption, end of the program, end or quit, or after the last step.
 */
#include "pigsim/script.hpp"

#include <algorithm>
#include <cctype>

#include "pigsim/part_registry.hpp"
#include "pigsim/text_format.hpp"
#include "pigd/wire_commands.hpp"

namespace pigd::sim {

namespace {

// Must list the words parse_line and parse_action test for; nothing ties the two together, so a
// new action word has to be added in both places.
const char* const kScriptWords[] = {"at",          "end",         "quit",       "print",      "status",
                                    "wait-output", "wait-status", "wait-watch", "wait-command"};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Lists the set bits in ascending order for a message: 0x60000 has bits 17 and 18 set and gives
// "17, 18".
std::string gpio_list(uint32_t bits) {
  std::string list;
  for (unsigned gpio = 0; gpio < 32; ++gpio) {
    if (!(bits & (1u << gpio))) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(gpio);
  }
  return list;
}

// Keeps references to the source name and the devices, so both must outlive the parser. The time
// bound builds up from line to line, so each script needs a fresh parser.
class ScriptParser {
 public:
  ScriptParser(const std::string& source, const DeviceSet& devices) : source_(source), devices_(devices) {}

  // Needs at least one word, which split_text_lines ensures by dropping empty lines. The first
  // word may itself be empty (written ""), since words[0][0] then reads the string's terminating
  // null.
  bool parse_line(const TextLine& line, ScriptStep& step, std::string& error) {
    line_ = line.number;
    step.line = line.number;
    const std::vector<std::string>& words = line.words;
    size_t action = 0;
    if (words[0] == "at") {
      if (words.size() < 2 || !parse_duration(words[1], step.time_us)) {
        return fail("'at' needs a time such as 1.5s, 200ms or 50us", error);
      }
      step.when = ScriptStep::When::kAt;
      // After "at 1s" and "+2s" the bound is 3s, so "at 2.5s" is refused here while "at 3s"
      // passes.
      if (step.time_us < earliest_us_) {
        return fail("at " + format_duration(step.time_us) + " is earlier than this line can run (" +
                        format_duration(earliest_us_) + " at the earliest, after line " +
                        std::to_string(earliest_line_) + ")",
                    error);
      }
      earliest_us_ = step.time_us;
      action = 2;
    } else if (words[0][0] == '+') {
      if (!parse_duration(words[0].substr(1), step.time_us)) {
        return fail("'" + words[0] + "' is not a time: write +1.5s, +200ms or +50us", error);
      }
      step.when = ScriptStep::When::kAfterPrevious;
      // Adds the written delay but nothing for waits, whose length is unknown until the run. The
      // sum is therefore a lower bound, not a prediction.
      earliest_us_ += step.time_us;
      action = 1;
    }
    earliest_line_ = line.number;
    if (action >= words.size()) return fail("the line says when but not what to do", error);
    return parse_action(words, action, step, error);
  }

 private:
  const std::string& source_;
  const DeviceSet& devices_;
  unsigned line_ = 0;
  // What can be known before running: no line can run before this.
  uint64_t earliest_us_ = 0;
  unsigned earliest_line_ = 0;

  bool fail(const std::string& message, std::string& error) const {
    error = at_line(source_, line_, message);
    return false;
  }

  // Checks a name while parsing, and lists the board's devices in the error so that a misspelling
  // is easy to spot.
  bool known_device(const std::string& name, std::string& error) const {
    if (devices_.find(name)) return true;
    return fail("no device named '" + name + "' on the board (devices: " + devices_.names() + ")", error);
  }

  // A trailing duration, if the last word is one.
  static bool take_timeout(std::vector<std::string>& words, uint64_t& timeout_us) {
    // Set before any return, so a wait without a time gets the default.
    timeout_us = kDefaultWaitUs;
    if (words.empty()) return false;
    uint64_t value = 0;
    // A duration needs a unit, so the 22 in "wait-command FG 22" stays a parameter. Quotes are
    // already gone, so a last word that reads as a time is taken as one: "wait-output 5s 10s"
    // waits 10s for the text 5s.
    if (!parse_duration(words.back(), value)) return false;
    timeout_us = value;
    words.pop_back();
    return true;
  }

  // Handles the words from index `at` on, after any time. Script words are tested before device
  // names, so a device that shared one of these names could not be reached from a script.
  bool parse_action(const std::vector<std::string>& words, size_t at, ScriptStep& step, std::string& error) {
    const std::string& word = words[at];
    // A copy, because take_timeout removes the last word from it.
    std::vector<std::string> rest(words.begin() + long(at) + 1, words.end());
    using Kind = ScriptStep::Kind;
    if (word == "end" || word == "quit") {
      if (!rest.empty()) return fail("'" + word + "' takes nothing after it", error);
      step.kind = word == "end" ? Kind::kEnd : Kind::kQuit;
      return true;
    }
    if (word == "print") {
      step.kind = Kind::kPrint;
      step.text = join_words(rest);
      return true;
    }
    if (word == "status") {
      step.kind = Kind::kStatus;
      for (const std::string& name : rest) {
        if (!known_device(name, error)) return false;
      }
      step.args = rest;
      return true;
    }
    if (word == "wait-output") {
      step.kind = Kind::kWaitOutput;
      take_timeout(rest, step.timeout_us);
      if (rest.size() != 1) {
        return fail("wait-output takes one text (quote it if it has blanks) and an optional time", error);
      }
      step.text = rest[0];
      return true;
    }
    if (word == "wait-status") {
      step.kind = Kind::kWaitStatus;
      take_timeout(rest, step.timeout_us);
      if (rest.size() != 2) {
        return fail("wait-status takes a device, one text (quote it if it has blanks) and an optional time", error);
      }
      if (!known_device(rest[0], error)) return false;
      step.device = rest[0];
      step.text = rest[1];
      return true;
    }
    if (word == "wait-watch") {
      step.kind = Kind::kWaitWatch;
      take_timeout(rest, step.timeout_us);
      if (rest.empty()) return fail("wait-watch needs the lines to wait for, e.g. wait-watch 17 27 22", error);
      for (const std::string& gpio : rest) {
        uint64_t number = 0;
        if (!parse_number(gpio, 31, number)) {
          return fail("'" + gpio + "' is not a line that can be watched (0 to 31)", error);
        }
        // The limit of 31 above keeps the shift within 32 bits. Naming a line twice sets the same
        // bit again and does no harm.
        step.gpio_bits |= 1u << number;
      }
      return true;
    }
    if (word == "wait-command") {
      step.kind = Kind::kWaitCommand;
      take_timeout(rest, step.timeout_us);
      if (rest.empty() || rest.size() > 2) {
        return fail("wait-command takes a command's name, its first parameter if wanted, and an optional time, "
                    "e.g. wait-command FG 22",
                    error);
      }
      std::string name = rest[0];
      // Lets "fg" find FG. The lambda takes an unsigned char because toupper is undefined for
      // negative char values.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
      // The count is one past the last command, so it serves as "not found" until the loop meets
      // the name.
      step.command = wire::kCommandCount;
      for (uint32_t cmd = 0; cmd < wire::kCommandCount; ++cmd)
        if (name == wire::command_name(cmd)) step.command = cmd;
      if (step.command == wire::kCommandCount) return fail("'" + rest[0] + "' is not a command of the daemon", error);
      if (rest.size() == 2) {
        uint64_t number = 0;
        if (!parse_number(rest[1], UINT32_MAX, number)) {
          return fail("'" + rest[1] + "' is not a command's parameter (a whole number)", error);
        }
        step.any_p1 = false;
        step.p1 = uint32_t(number);
      }
      return true;
    }
    // Reached by lines such as "at 1s +2s print x", where a second time stands in the action's
    // place. Tested before the device lookup, which would report an unknown device instead.
    if (word == "at" || word[0] == '+') return fail("one time per line: '" + word + "' comes too late", error);
    if (!known_device(word, error)) return false;
    if (rest.empty()) return fail("what should " + word + " do? write NAME VERB ARGS...", error);
    step.kind = Kind::kDevice;
    step.device = word;
    step.verb = rest[0];
    step.args.assign(rest.begin() + 1, rest.end());
    // The kind's verbs say what it can do, so a mistake shows before the run.
    const DeviceSet::Entry* entry = devices_.find(word);
    // A kind missing from the registry skips these checks, so a wrong verb then comes to light
    // only when the step is performed.
    if (const PartKind* kind = part_registry().find(entry->kind)) {
      std::string why = check_part_verb(*kind, step.verb, step.args);
      // The device's own check runs only once the kind's general check has passed, and only if the
      // entry has a device.
      if (why.empty() && entry->device) why = entry->device->check(step.verb, step.args);
      if (!why.empty()) return fail(word + " " + join_words(rest) + ": " + why, error);
    }
    return true;
  }
};

}  // namespace

// The match is exact, including case: "at" is reserved, "AT" is not.
bool is_script_word(const std::string& word) {
  for (const char* reserved : kScriptWords) {
    if (word == reserved) return true;
  }
  return false;
}

// Fills a local Script and moves it out at the end, so on failure the caller's `script` is left as
// it was. Parsing stops at the first bad line.
bool parse_script(const std::string& text, const std::string& source, const DeviceSet& devices, Script& script,
                  std::string& error) {
  std::vector<TextLine> lines;
  if (!split_text_lines(text, source, lines, error)) return false;
  Script parsed;
  parsed.source = source;
  ScriptParser parser(source, devices);
  for (const TextLine& line : lines) {
    ScriptStep step;
    if (!parser.parse_line(line, step, error)) return false;
    parsed.steps.push_back(std::move(step));
  }
  script = std::move(parsed);
  return true;
}

// The path doubles as the source name, so parse errors begin with it.
bool load_script_file(const std::string& path, const DeviceSet& devices, Script& script, std::string& error) {
  std::string text;
  if (!read_text_file(path, text, error)) return false;
  return parse_script(text, path, devices, script, error);
}

// Runs the steps in order on the host's clock. result.line follows the current step, so whatever
// the outcome it names the last line reached.
PlayResult play_script(const Script& script, const DeviceSet& devices, RunHost& host) {
  using Outcome = PlayResult::Outcome;
  using Wait = RunHost::Wait;
  using Kind = ScriptStep::Kind;
  PlayResult result;
  uint64_t previous_us = 0;
  // Both cursors live outside the loop, so each wait searches with the cursor the waits before it
  // left rather than starting over.
  size_t output_cursor = 0;
  uint64_t command_cursor = 0;

  // For the two results that stop a script without a failed step; any value other than
  // kProgramEnded counts as an interruption.
  auto stopped = [&](Wait wait) {
    result.outcome = wait == Wait::kProgramEnded ? Outcome::kProgramEnded : Outcome::kInterrupted;
    return result;
  };
  auto failed = [&](const ScriptStep& step, const std::string& message) {
    result.outcome = Outcome::kFailed;
    result.error = at_line(script.source, step.line, message);
    return result;
  };

  for (const ScriptStep& step : script.steps) {
    result.line = step.line;
    // A relative time counts from the end of the previous step, including what it spent waiting:
    // if a wait-output ends at 3.2s, "+1s" is due at 4.2s.
    const uint64_t due = step.when == ScriptStep::When::kAt ? step.time_us : previous_us + step.time_us;
    // There is no condition to meet here, so reaching the deadline is the normal result. In the
    // wait steps below the deadline means failure.
    const Wait start = host.wait_until(due, {});
    if (start == Wait::kProgramEnded || start == Wait::kInterrupted) return stopped(start);

    switch (step.kind) {
      case Kind::kDevice: {
        const DeviceSet::Entry* entry = devices.find(step.device);
        if (!entry) return failed(step, "no device named '" + step.device + "'");
        // An empty string means the action succeeded; any other text is the reason it failed.
        const std::string why = host.perform(*entry->device, step.verb, step.args);
        if (!why.empty()) {
          const std::string args = step.args.empty() ? "" : " " + join_words(step.args);
          return failed(step, step.device + " " + step.verb + args + ": " + why);
        }
        break;
      }
      case Kind::kPrint:
        host.write_line(step.text);
        break;
      case Kind::kStatus:
        // Goes through the board's entries rather than the given names, so the lines come in board
        // order and a name given twice is reported once. With no names, each device is reported.
        for (const DeviceSet::Entry& entry : devices.entries()) {
          bool named = step.args.empty();
          for (const std::string& name : step.args) named = named || name == entry.name;
          if (named) host.write_line(entry.name + ": " + entry.device->status());
        }
        break;
      case Kind::kWaitOutput: {
        // The timeout runs from the moment the step starts, not from when it was due.
        const Wait wait = host.wait_until(host.elapsed_us() + step.timeout_us,
                                          [&] { return host.find_output(step.text, output_cursor); });
        if (wait == Wait::kDeadline) {
          return failed(step, "no line holding " + quoted(step.text) + " within " + format_duration(step.timeout_us));
        }
        // The script still expected something from the program, so its end is a failure here,
        // whereas an end while waiting for a step's start time gives the kProgramEnded outcome.
        if (wait == Wait::kProgramEnded) {
          return failed(step, "the program ended without writing a line holding " + quoted(step.text));
        }
        if (wait == Wait::kInterrupted) return stopped(wait);
        break;
      }
      case Kind::kWaitStatus: {
        const DeviceSet::Entry* entry = devices.find(step.device);
        if (!entry) return failed(step, "no device named '" + step.device + "'");
        const Device& device = *entry->device;
        // Asks the device again at each test, so a status that changes during the wait is noticed.
        // The text may stand anywhere in it.
        const auto holds = [&] { return device.status().find(step.text) != std::string::npos; };
        const Wait wait = host.wait_until(host.elapsed_us() + step.timeout_us, holds);
        if (wait == Wait::kDeadline) {
          return failed(step, step.device + "'s status did not hold " + quoted(step.text) + " within " +
                                  format_duration(step.timeout_us) + " (it is " + quoted(device.status()) + ")");
        }
        if (wait == Wait::kProgramEnded) {
          return failed(step, "the program ended before " + step.device + "'s status held " + quoted(step.text));
        }
        if (wait == Wait::kInterrupted) return stopped(wait);
        break;
      }
      case Kind::kWaitWatch: {
        const uint32_t bits = step.gpio_bits;
        const Wait wait = host.wait_until(host.elapsed_us() + step.timeout_us,
                                          [&] { return (host.watched_bits() & bits) == bits; });
        if (wait == Wait::kDeadline) {
          // Names just the missing lines: with 17, 22 and 27 wanted and 17 and 22 watched, the
          // message says 27.
          return failed(step, "line " + gpio_list(bits & ~host.watched_bits()) + " not watched after " +
                                  format_duration(step.timeout_us));
        }
        if (wait == Wait::kProgramEnded) return failed(step, "the program ended before it watched these lines");
        if (wait == Wait::kInterrupted) return stopped(wait);
        break;
      }
      case Kind::kWaitCommand: {
        const Wait wait = host.wait_until(host.elapsed_us() + step.timeout_us, [&] {
          return host.find_command(step.command, step.any_p1, step.p1, command_cursor);
        });
        // The parameter joins the name only if the script gave one, so the message describes what
        // was really waited for.
        std::string what = wire::command_name(step.command);
        if (!step.any_p1) what += " " + std::to_string(step.p1);
        if (wait == Wait::kDeadline) return failed(step, "no " + what + " within " + format_duration(step.timeout_us));
        if (wait == Wait::kProgramEnded) return failed(step, "the program ended without sending " + what);
        if (wait == Wait::kInterrupted) return stopped(wait);
        break;
      }
      case Kind::kEnd:
        result.outcome = Outcome::kCompleted;
        return result;
      // Stops the steps just as end does; the different outcome is what lets the caller tell them
      // apart.
      case Kind::kQuit:
        result.outcome = Outcome::kQuit;
        return result;
    }
    // Takes the actual time after the step, not its due time, so a late or slow step pushes back
    // the relative steps after it.
    previous_us = host.elapsed_us();
  }
  // Running out of steps counts the same as an explicit end.
  result.outcome = Outcome::kCompleted;
  return result;
}

}  // namespace pigd::sim
