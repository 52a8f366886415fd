// pigpiod-cdev's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pigcdev/output_timing.hpp"
#include "pigcdev/pwm_line_routes.hpp"

namespace pigd::cdev {

struct CdevOptions {
  std::string address = "0.0.0.0";  // every interface, as the daemon listens
  uint16_t port = 8888;
  std::string chip;            // --chip: path, name or label; "" finds the header's
  unsigned pwm_chip = 0;       // --pwmchip N: HP's /sys/class/pwm/pwmchipN
  PwmLineRoutes pwm_lines;     // --pwm-line LINE=CHIP:CHANNEL, each
  std::string pipe_directory;  // --pipes DIR: NO's FIFOs
  std::string file_root = "/"; // --files DIR: where the file commands work
  std::string permits_file;    // --permits FILE
  uint64_t user_mask = 0;      // -x MASK
  bool user_mask_given = false;
  int max_clients = 256;
  OutputTiming timing;         // --spin, --max-lag, --realtime
  bool help = false;
  bool version = false;
};

// On a bad command line false, with a one-line message in `error`.
bool parse_cdev_options(const std::vector<std::string>& args, CdevOptions& options, std::string& error);
std::string cdev_usage();

}  // namespace pigd::cdev
