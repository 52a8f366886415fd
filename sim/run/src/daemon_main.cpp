/*
 * Runs the simulator from its command line: parses the options, answers the ones that only print,
 * checks combinations and paths, then serves. Serving builds the board, the waveform writer, the
 * socket server and the optional web page in that order, and then either hands over to
 * run_on_board or listens until a stop signal. Usage errors and outputs or addresses that cannot
 * be set up give status 2. Otherwise the run's own status is returned, except that a 0 becomes 1
 * when the waveform could not be written in full.
 */
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

#include "pigsim/board.hpp"
#include "pigsim/daemon.hpp"
#include "pigsim/file_rules.hpp"
#include "pigsim/part_listing.hpp"
#include "pigsim/runner.hpp"
#include "pigd/server.hpp"
#include "pigd/stop_signals.hpp"
#include "pigsim/vcd_writer.hpp"
#include "sim_version.hpp"

namespace pigd::sim {

namespace {

int serve(DaemonOptions options, const WebPageStarter& web) {
  // Before any thread starts; the main thread alone takes them.
  const StopSignals stop_signals;

  int status = 0;
  {
    // The inner scope destroys everything in reverse order before the status is returned: the page
    // goes first, then the server, the waveform writer and last the board that the others were
    // built on.
    Board board;
    std::unique_ptr<VcdWriter> vcd;
    if (!options.vcd_path.empty()) vcd = std::make_unique<VcdWriter>(board, options.vcd_path, options.vcd_lines);
    board.notify().set_pipe_directory(options.pipe_directory);
    board.files().set_permits_file(options.permits_file);
    const bool sandbox_ok = board.files().set_root(options.file_sandbox);
    Server server(board, options.address, options.port);
    server.listen_ahead(options.listen_ahead_us);
    server.limit_connections(options.max_clients, [](const std::string& line) {
      std::cerr << "pigpiod-sim: " << line << std::endl;
    });
    std::unique_ptr<RunCompanion> page;
    std::string page_error;
    // Skipped when the server failed, which leaves page null; the chain below tests the server
    // first and so reports that cause rather than an empty page_error.
    if (options.web && server.ok()) {
      page = web(board, options.web_address, options.web_port, page_error);
      // run gets a raw pointer only; page owns the object and outlives the call to run_on_board.
      options.run.companion = page.get();
    }
    // What stops it before anything runs (an output it cannot make, an
    // address it cannot listen on) is status 2, as bad options are.
    if (!sandbox_ok) {
      std::cerr << "pigpiod-sim: --files: cannot open the directory " << options.file_sandbox << std::endl;
      status = 2;
    } else if (vcd && !vcd->ok()) {
      std::cerr << "pigpiod-sim: --vcd: " << vcd->error() << std::endl;
      status = 2;
    } else if (!server.ok()) {
      std::cerr << "pigpiod-sim: " << server.error() << std::endl;
      status = 2;
    } else if (options.web && !page) {
      std::cerr << "pigpiod-sim: --web: " << page_error << std::endl;
      status = 2;
    } else if (options.run.wanted()) {
      status = run_on_board(board, options.address, server.port(), options.run);
      server.stop();
    } else {
      std::cout << "pigpiod-sim: listening on " << options.address << ":" << server.port() << std::endl;
      stop_signals.wait();
      server.stop();
    }
    if (vcd && vcd->ok()) {
      // Closing comes before write_error is read, so that a failure during the close can be
      // reported too. A nonzero status is kept: 3 stays 3, while 0 becomes 1.
      vcd->close();
      const std::string lost = vcd->write_error();
      if (!lost.empty()) {
        std::cerr << "pigpiod-sim: --vcd: " << lost << "; the waveform is not whole" << std::endl;
        if (status == 0) status = 1;
      }
    }
  }
  return status;
}

}  // namespace

int daemon_main(int argc, char** argv, const WebPageStarter& web) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  DaemonOptions options;
  std::string error;
  if (!parse_daemon_options(args, options, error)) {
    std::cerr << "pigpiod-sim: " << error << "\n" << "Try 'pigpiod-sim --help'." << std::endl;
    return 2;
  }
  if (options.help) {
    std::cout << daemon_usage() << std::flush;
    return 0;
  }
  if (options.version) {
    std::cout << "pigpiod-sim " << kSimVersion << " (reports daemon version " << kDaemonVersion << ")"
              << std::endl;
    return 0;
  }
  if (options.list_parts) {
    std::cout << parts_table() << std::flush;
    return 0;
  }
  if (options.list_parts_man) {
    std::cout << parts_man() << std::flush;
    return 0;
  }
  if (!options.permits_file.empty() && options.file_sandbox.empty()) {
    std::cerr << "pigpiod-sim: --permits needs --files DIR\n" << "Try 'pigpiod-sim --help'." << std::endl;
    return 2;
  }
  // The first element spells out its pair type so that the list's type can be deduced and the
  // second can use bare braces. The strings are bound by reference; an empty one is passed over,
  // as that option has no directory to check.
  for (const auto& [option, directory] : {std::pair<const char*, const std::string&>{"--pipes", options.pipe_directory},
                                          {"--files", options.file_sandbox}}) {
    struct stat info {};
    if (!directory.empty() && (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      std::cerr << "pigpiod-sim: " << option << ": " << directory << " is not a directory" << std::endl;
      return 2;
    }
  }
  // True when exactly one of the two is missing. Testing after all options are parsed lets --trace
  // come before or after --vcd.
  if (options.vcd_path.empty() != options.vcd_lines.empty()) {
    std::cerr << "pigpiod-sim: "
              << (options.vcd_path.empty() ? "--trace needs --vcd FILE"
                                           : "--vcd needs the lines to trace (--vcd FILE:17,27,22 or --trace 17,27,22)")
              << "\n" << "Try 'pigpiod-sim --help'." << std::endl;
    return 2;
  }
  std::string problem;
  struct stat permits {};
  // A permits file that does not exist passes here, since only a successful stat leads to the type
  // check.
  if (!options.permits_file.empty() && ::stat(options.permits_file.c_str(), &permits) == 0 &&
      !(problem = file_rules::not_regular(permits.st_mode)).empty()) {
    std::cerr << "pigpiod-sim: --permits: " << options.permits_file << ": " << problem << std::endl;
    return 2;
  }
  if (!options.vcd_path.empty() && !file_rules::check_output(options.vcd_path, problem)) {
    std::cerr << "pigpiod-sim: --vcd: " << options.vcd_path << ": " << problem << std::endl;
    return 2;
  }
  if (!options.program.empty()) {
    options.run.program = options.program;
    // A program run under the simulator needs no fixed port; it is told the one picked.
    if (!options.port_given) options.port = 0;
  }
  if (options.run.wait_for_watcher_us > 0 && !options.web) {
    std::cerr << "pigpiod-sim: --web-wait needs --web\n" << "Try 'pigpiod-sim --help'." << std::endl;
    return 2;
  }
  // serve calls web without testing it, so an empty one has to be turned away here.
  if (options.web && !web) {
    std::cerr << "pigpiod-sim: --web: this build has no web page" << std::endl;
    return 2;
  }
  return serve(options, web);
}

}  // namespace pigd::sim
