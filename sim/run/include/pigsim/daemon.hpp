// The pigpiod-sim program: its options and its serve loop, kept in the library
// so the executable is one call and tests can reach the parts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pigd/command_options.hpp"
#include "pigsim/runner.hpp"

namespace pigd::sim {

struct DaemonOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8888;
  bool help = false;
  bool list_parts = false;         // --parts
  bool list_parts_man = false;     // --parts-man
  bool version = false;            // --version
  int max_clients = 256;           // --max-clients
  uint32_t listen_ahead_us = 200;  // --listen-ahead
  // --vcd FILE[:LINES] with --trace LINES: a waveform file of chosen lines.
  std::string vcd_path;
  std::vector<unsigned> vcd_lines;
  // What follows "--" on the command line.
  std::vector<std::string> program;
  bool port_given = false;
  // --pipes DIR: where NO makes its FIFOs pigpioN ("" = NO finds no handle).
  std::string pipe_directory;
  // --files DIR, --permits FILE: the sandbox of the file commands and their
  // permits file (default: the sandbox's /opt/pigpio/access).
  std::string file_sandbox;
  std::string permits_file;
  // --board, --script, --interactive, ...: running a program (runner.hpp).
  RunnerOptions run;
  // --web [ADDRESS:]PORT: the live page of the board.
  bool web = false;
  std::string web_address;
  uint16_t web_port = 0;
};

// Starts the live page of `board` at address:port (the tool's web layer);
// null with `error` when it cannot listen.
using WebPageStarter = std::function<std::unique_ptr<RunCompanion>(Board& board, const std::string& address,
                                                                   uint16_t port, std::string& error)>;

// One command-line option. `value_name` is null for a flag. `apply` stores the
// value and returns "" or a message saying what is wrong with it.
using DaemonOption = CommandOption<DaemonOptions>;

const std::vector<DaemonOption>& daemon_option_table();
// Accepts "--name value" and "--name=value". On a bad command line returns
// false with a one-line message in `error`.
bool parse_daemon_options(const std::vector<std::string>& args, DaemonOptions& options, std::string& error);
std::string daemon_usage();

// The whole program: parse, serve until SIGINT or SIGTERM, stop. Exit codes:
// 0 after a clean stop, 1 when it cannot listen, 2 for a bad command line.
// `web` serves --web; without it --web is refused.
int daemon_main(int argc, char** argv, const WebPageStarter& web = nullptr);

}  // namespace pigd::sim
