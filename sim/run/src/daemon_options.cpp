/*
 * Defines the command line as one table of options, each row holding a name, a placeholder for the
 * value, the help text and the function that stores the value. Parsing looks arguments up in that
 * table and the help is built from the same rows, so an option added there is both accepted and
 * documented. The storing functions return an empty string on success and a message otherwise.
 * Checks that span several options, such as --trace with --vcd, are left to daemon_main.
 */
#include <cstdlib>

#include "pigsim/daemon.hpp"
#include "pigsim/part_listing.hpp"
#include "pigsim/text_format.hpp"
#include "pigsim/vcd_writer.hpp"

namespace pigd::sim {

namespace {

// Takes digits only and at most five of them, so strtoul cannot overflow: 65535 passes, 65536 has
// the right length but fails the range test, and 000080 is refused for its length. port_given lets
// daemon_main tell an explicit port from the default, which it replaces with 0 when a program is
// given.
std::string parse_port(DaemonOptions& options, const std::string& value) {
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
    return "bad port '" + value + "' (want 0-65535; 0 picks a free port)";
  const unsigned long port = std::strtoul(value.c_str(), nullptr, 10);
  if (port > 65535) return "bad port '" + value + "' (want 0-65535; 0 picks a free port)";
  options.port = uint16_t(port);
  options.port_given = true;
  return "";
}

// Turns parse_duration's yes or no into the message form that the table's functions return. The
// target is in microseconds, which is why the 10ms limit further down is written as 10000.
std::string parse_time(uint64_t& target, const std::string& value) {
  if (!parse_duration(value, target)) return "'" + value + "' is not a time such as 2s, 500ms or 50us";
  return "";
}

}  // namespace

const std::vector<DaemonOption>& daemon_option_table() {
  // Built on the first call and then shared, so pointers to its rows stay valid between calls. A
  // row with a null third value is a flag: its function ignores the string it is given. Where
  // options are plain assignments to the same field, the last one applied wins.
  static const std::vector<DaemonOption> table = {
      {"--addr", nullptr, "ADDR", "address to listen on (default 127.0.0.1)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty address";
         o.address = v;
         return "";
       }},
      {"--port", nullptr, "PORT", "port to listen on (default 8888; 0 picks a free port)", parse_port},
      {"--vcd", nullptr, "FILE[:LINES]", "write a VCD waveform of LINES (e.g. 17,27,22) to FILE",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty file name";
         // FILE:17,27,22 names the lines too; any other text is the file.
         const size_t colon = v.rfind(':');
         // For out.vcd:17,27 the tail after the last colon is digits and commas, so it names
         // lines. For a:b.vcd the tail has letters, so the whole text is the file and vcd_lines is
         // left alone for --trace to fill. An empty tail, as in out.vcd:, also goes to
         // parse_target.
         if (colon == std::string::npos || v.find_first_not_of("0123456789,", colon + 1) != std::string::npos) {
           o.vcd_path = v;
           return "";
         }
         std::string error;
         return VcdWriter::parse_target(v, o.vcd_path, o.vcd_lines, error) ? "" : error;
       }},
      {"--trace", nullptr, "LINES", "the lines --vcd records, e.g. 17,27,22",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         std::string error;
         return VcdWriter::parse_lines(v, o.vcd_lines, error) ? "" : error;
       }},
      {"--pipes", nullptr, "DIR",
       "make NO's notification FIFOs DIR/pigpioN (/dev as root); without it NO answers -24 (no handle)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty directory name";
         o.pipe_directory = v;
         return "";
       }},
      {"--files", nullptr, "DIR", "the file commands work inside DIR (default: they find no access)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty directory name";
         o.file_sandbox = v;
         return "";
       }},
      {"--permits", nullptr, "FILE", "the file commands' permits file (default: DIR/opt/pigpio/access)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty file name";
         o.permits_file = v;
         return "";
       }},
      {"--board", nullptr, "FILE", "place the devices of a board description",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty file name";
         o.run.board_file = v;
         return "";
       }},
      {"--script", nullptr, "FILE", "play a script of timed actions, then stop the program",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "empty file name";
         o.run.script_file = v;
         return "";
       }},
      {"--interactive", nullptr, nullptr, "keys drive the devices (default at a terminal without --script)",
       [](DaemonOptions& o, const std::string&) -> std::string {
         // Shares one field with --no-interactive, so the later of the two decides; with neither,
         // the field keeps its default.
         o.run.interactive = RunnerOptions::Interactive::kOn;
         return "";
       }},
      {"--no-interactive", nullptr, nullptr, "never read keys",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.run.interactive = RunnerOptions::Interactive::kOff;
         return "";
       }},
      {"--linger", nullptr, "TIME", "the program runs this long after the script or keys (default 500ms)",
       [](DaemonOptions& o, const std::string& v) { return parse_time(o.run.linger_us, v); }},
      {"--grace", nullptr, "TIME", "a stopped program's time from SIGTERM to SIGKILL (default 2s)",
       [](DaemonOptions& o, const std::string& v) { return parse_time(o.run.grace_us, v); }},
      {"--quiet", nullptr, nullptr, "no messages of the runner's own, only the program's lines and errors",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.run.quiet = true;
         return "";
       }},
      {"--max-clients", nullptr, "N", "connections at once, beyond which more are refused and it says so (default 256)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         // Six digits at most keep the value at 999999 or below, so neither strtoul nor the cast
         // to int can overflow. The test against 1 catches 0 and also 000.
         if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos ||
             std::strtoul(v.c_str(), nullptr, 10) < 1)
           return "'" + v + "' is not a number of connections (1 or more)";
         o.max_clients = int(std::strtoul(v.c_str(), nullptr, 10));
         return "";
       }},
      {"--web", nullptr, "[ADDR:]PORT",
       "serve a live page of the board at ADDR (default 127.0.0.1):PORT (0: a free port)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         // The port is what follows the last colon; an IPv6 address goes in brackets.
         const size_t colon = v.rfind(':');
         std::string address = colon == std::string::npos ? "127.0.0.1" : v.substr(0, colon);
         const std::string port = colon == std::string::npos ? v : v.substr(colon + 1);
         // [::1]:8080 splits at the last colon into [::1] and 8080, and the brackets come off here
         // to leave ::1. An address of [] becomes empty, which the next test rejects, as it does
         // :8080.
         if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
           address = address.substr(1, address.size() - 2);
         if (address.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
             std::strtoul(port.c_str(), nullptr, 10) > 65535)
           return "'" + v + "' is not [ADDRESS:]PORT (e.g. 8080 or 0.0.0.0:8080; port 0 picks a free one)";
         o.web_address = address;
         o.web_port = uint16_t(std::strtoul(port.c_str(), nullptr, 10));
         o.web = true;
         return "";
       }},
      {"--web-wait", nullptr, "TIME",
       "with --web: wait up to TIME at the start, before the program and the script, for the page to be opened",
       [](DaemonOptions& o, const std::string& v) { return parse_time(o.run.wait_for_watcher_us, v); }},
      {"--listen-ahead", nullptr, "TIME",
       "listen this long after answering a client whose commands come back to back (default 200us; 0: off)",
       [](DaemonOptions& o, const std::string& v) -> std::string {
         uint64_t us = 0;
         // A bare 0 is accepted without a unit: it bypasses parse_time and leaves us at 0.
         const std::string problem = v == "0" ? "" : parse_time(us, v);
         if (!problem.empty()) return problem;
         // Exactly 10ms is still allowed. The bound also means the cast to uint32_t below loses
         // nothing.
         if (us > 10000) return "'" + v + "' is longer than 10ms";
         o.listen_ahead_us = uint32_t(us);
         return "";
       }},
      {"--parts", nullptr, nullptr, "print the table of parts a board can place (Markdown) and exit",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.list_parts = true;
         return "";
       }},
      {"--parts-man", nullptr, nullptr, "print the same as a manual page's section (roff) and exit",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.list_parts_man = true;
         return "";
       }},
      {"--version", nullptr, nullptr, "print the simulator's version and the daemon version it reports, and exit",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.version = true;
         return "";
       }},
      {"--help", nullptr, nullptr, "show this help and exit",
       [](DaemonOptions& o, const std::string&) -> std::string {
         o.help = true;
         return "";
       }},
  };
  return table;
}

bool parse_daemon_options(const std::vector<std::string>& args, DaemonOptions& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after -- belongs to the program, even words that look like options, such as
      // --help. A -- with nothing after it leaves program empty, which daemon_main treats as no
      // program given.
      options.program.assign(args.begin() + long(i) + 1, args.end());
      return true;
    }
    const size_t equals = arg.find('=');
    // Without an '=', equals is npos and substr gives the whole argument; --port=0 gives --port.
    const std::string name = arg.substr(0, equals);
    // -h is --help, though the help lists no short names.
    const DaemonOption* option = find_option(daemon_option_table(), name == "-h" ? std::string("--help") : name);
    // Only words without a leading dash are answered here, with the hint about --. An unknown
    // option such as --foo goes on to take_option with a null pointer, so that function has to
    // cope with one.
    if (!option && (arg.empty() || arg[0] != '-')) {
      error = "'" + arg + "' is not an option; to run a program, name it after --: pigpiod-sim [options] -- " +
              arg + " ARGS...";
      return false;
    }
    if (!take_option(option, args, i, equals, options, error)) return false;
  }
  return true;
}

std::string daemon_usage() {
  std::string text = "usage: pigpiod-sim [options] [-- PROGRAM ARGS...]\n"
                     "A simulated board that speaks the GPIO daemon's socket protocol.\n"
                     "options:\n";
  return text + options_help(daemon_option_table(), 22) + kRunnerHelp + "\n" + parts_help();
}

}  // namespace pigd::sim
